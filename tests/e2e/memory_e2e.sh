#!/usr/bin/env bash
# The reading memory of the real program across runs: with resume = 1 and
# marks = 1 in VELDIS.CFG, the N of unread messages, a message read in one
# run shown read in the next, which opens on it; c and u; veldis --forget;
# the state folder made with mode 0700 under ~/.local/state; and a run that
# cannot use the database working without it, saying so once.
source "$(dirname "$0")/lib.sh" "$@"

cp "$SRC/examples/sample.log" "$WORK/cwd/sample.log"
mkdir -p "$WORK/home/.config/veldis"
printf 'resume = 1\r\nmarks = 1\r\n' > "$WORK/home/.config/veldis/VELDIS.CFG"
STATE="$WORK/home/.local/state/veldis"

# unread_at ROW: the entry on ROW shows N in column 9; read_at ROW: a blank.
col9() { row "$1" | cut -c9; }
unread_at() { [ "$(col9 "$1")" = "N" ]; }
read_at() { [ "$(col9 "$1")" = " " ]; }
wait_unread() { poll "$WAIT" unread_at "$1" || fail "row $1 shows no N: [$(row "$1")]"; }
wait_read() { poll "$WAIT" read_at "$1" || fail "row $1 shows an N: [$(row "$1")]"; }
# The cursor mark at column 24 of ROW.
mark_at() { row "$1" | grep -qF '●'; }
wait_mark() { poll "$WAIT" mark_at "$1" || fail "the cursor is not on row $1"; }

# First run: nothing read yet; 102 read, back to the list, quit.
start -- "$VELDIS" sample.log
wait_row 3 " 000101 N山田太郎      ● ９６００ｂｐｓのモデムを買いました"
wait_shown
for r in 3 4 5 6; do unread_at "$r" || fail "row $r shows no N"; done
keys_taken Down Enter
wait_gone "Number   Author"
keys_taken Enter
wait_read 4
wait_unread 3
wait_unread 5
quit_with_q
expect_exit 0
[ -z "$(stderr_text)" ] || fail "said on the error stream: $(stderr_text)"
[ -f "$STATE/state.db" ] || fail "no state.db in $STATE"
[ "$(stat -c %a "$STATE")" = 700 ] || fail "the state folder's mode is $(stat -c %a "$STATE")"

# Second run: on 102 again, still read; c reads all, u unreads 102.
start -- "$VELDIS" sample.log
wait_mark 4
wait_shown
read_at 4 || fail "102 is unread again"
unread_at 3 || fail "101 shows no N"
keys_taken c
for r in 3 4 5 6 24; do wait_read "$r"; done
keys_taken u
wait_unread 4
read_at 3 || fail "u unmarked more than the message under the cursor"
quit_with_q
expect_exit 0

# Third run: as the second left it.
start -- "$VELDIS" sample.log
wait_mark 4
wait_shown
unread_at 4 || fail "u did not last"
read_at 3 || fail "c did not last"
quit_with_q
expect_exit 0

# Forgotten: the next run starts on page 1 with every message unread.
out=$(cd "$WORK/cwd" && env -i HOME="$WORK/home" "$VELDIS" --forget sample.log) || fail "--forget failed"
case "$out" in "veldis: forgot $WORK/cwd/sample.log ("*" read messages)") ;; *) fail "--forget said: $out" ;; esac
start -- "$VELDIS" sample.log
wait_mark 3
wait_shown
for r in 3 4 5 24; do unread_at "$r" || fail "row $r shows no N after --forget"; done
quit_with_q
expect_exit 0

# A symbolic link at the database: the log is browsed and read as ever, and
# one line on the error stream says why the memory is off.
rm -f "$STATE/state.db" "$STATE/state.db-wal" "$STATE/state.db-shm"
ln -s "$WORK/cwd/sample.log" "$STATE/state.db"
before=$(md5sum < "$WORK/cwd/sample.log")
start -- "$VELDIS" sample.log
wait_unread 3
wait_shown
keys_taken Down Enter
wait_gone "Number   Author"
keys_taken Down Down Enter
wait_read 4
quit_with_q
expect_exit 0
[ "$(stderr_text | wc -l)" = 1 ] || fail "not one line on the error stream: $(stderr_text)"
stderr_text | grep -q "^veldis: the reading memory is off for this run: .*symbolic link" ||
  fail "the error stream said: $(stderr_text)"
[ "$(md5sum < "$WORK/cwd/sample.log")" = "$before" ] || fail "the link's target was written"
echo "PASS $TEST_NAME"
