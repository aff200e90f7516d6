#!/usr/bin/env bash
# The scan of the bundled sample log in a real terminal: through a long run of
# zero bytes after its messages to the list of them all, stopped by ESC in
# front of a longer run, and Q ending the
# program with 0 and the terminal given back. (The progress screen itself, with
# its count, is read on a terminal while the scan is held at a count it
# chooses: tests/scan_key_test.cpp.)
source "$(dirname "$0")/lib.sh" "$@"

SAMPLE="$SRC/examples/sample.log"
[ -f "$SAMPLE" ] || fail "no sample log at $SAMPLE"
headers=$(LC_ALL=C grep -c $'^=.*= <' "$SAMPLE")
[ "$headers" -gt 40 ] || fail "the sample has only $headers header lines"
count=$(printf '%4d' "$headers")

# Q until the program ends, then exit code 0 and the terminal given back.
ends_with_q() {
  quit_with_q
  expect_exit 0
  expect_terminal_restored
}

# A copy that goes on with a run of zero bytes (a sparse file, no disk space):
# the scan works through them, divided among threads, and every header line
# in front of them is listed.
cp "$SAMPLE" "$WORK/cwd/padded.log"
truncate -s 2G "$WORK/cwd/padded.log"
start -- "$VELDIS" padded.log
last_page=$(( (headers - 1) / 22 + 1 ))  # 22 entries a page on 25 rows
wait_rows 1 "Number   Author          Title                                    Page:1/$last_page" \
  25 " 1  Msg  2 Name  3  Id   4 All   5       6 View  7 Edit  8Write  9      10  Dos"
ends_with_q
rm -f "$WORK/cwd/padded.log"

# ESC with the count shown, on a copy that goes on with 256 GiB of zero bytes:
# the threads of the later parts, looking through them for a line start,
# stop with the scan. Until the list comes up the program reads only a little
# more than it had read when ESC was typed (without a look at the stop, the
# last part's thread would read on to the end of the file first).
cp "$SAMPLE" "$WORK/cwd/hole.log"
truncate -s 256G "$WORK/cwd/hole.log" || fail "no sparse file of 256 GiB here"
start -- "$VELDIS" hole.log
wait_for "読み込み件数 :$count"
pid=$(pane_program)
[ -n "$pid" ] || fail "the program is not running"
before=$(input_read "$pid")
keys Escape
wait_rows 1 "Number   Author          Title                                    Page:1/$last_page"
read_after=$(( $(input_read "$pid") - before ))
[ "$read_after" -lt $(( 32 << 30 )) ] || fail "$read_after bytes read between ESC and the list"
ends_with_q
rm -f "$WORK/cwd/hole.log"

# The sample itself, as the README runs it.
cp "$SAMPLE" "$WORK/cwd/sample.log"
start -- "$VELDIS" sample.log
wait_for "Number   Author          Title"
ends_with_q
[ -z "$(stderr_text)" ] || fail "unexpected messages: $(stderr_text)"

pass
