#!/usr/bin/env bash
# The scan of the bundled sample log in a real terminal: the progress screen
# with its texts at their places, the count reaching the sample's number of
# header lines, and Q ending the program with 0 and the terminal given back.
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

# The sample is scanned in an instant, so the progress screen is read on a copy
# that goes on with a run of zero bytes (a sparse file, no disk space): the
# scan works through them for a while with every header line counted.
cp "$SAMPLE" "$WORK/cwd/padded.log"
truncate -s 2G "$WORK/cwd/padded.log"
# Every row is judged on one reading of the screen, the program's function-key
# labels on the bottom row among them.
start -- "$VELDIS" padded.log
wait_rows 17 "                   読み込み件数 :$count      中断＝[ESC]" \
  5 "                   ＡＳＡＨＩパソコンＮＥＴ　ログ閲覧ツール" \
  15 "                ただいまファイル読み込み中。暫くお待ち下さい。" \
  1 "" 2 "" 3 "" 4 "" 6 "" 14 "" 16 "" 18 "" 24 "" \
  25 " 1       2       3       4       5       6 View  7 Edit  8Write  9      10  Dos"
ends_with_q
rm -f "$WORK/cwd/padded.log"

# The sample itself, as the README runs it.
cp "$SAMPLE" "$WORK/cwd/sample.log"
start -- "$VELDIS" sample.log
wait_for "Number   Author          Title"
ends_with_q
[ -z "$(stderr_text)" ] || fail "unexpected messages: $(stderr_text)"

pass
