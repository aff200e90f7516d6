#!/usr/bin/env bash
# The real program gives the terminal back whole however it ends, and a resize
# repaints what the screen held without reaching the screens as a key.
source "$(dirname "$0")/lib.sh" "$@"

cp "$SRC/examples/sample.log" "$WORK/cwd/sample.log"
HEADS="Number   Author          Title"

# A resize in the list: smaller, then back; the list is whole again, the
# cursor where it was, and no key was read (the cursor did not move).
start -- "$VELDIS" sample.log
wait_for "$HEADS"
keys Down Down
wait_for "000103  鈴木一郎      ●"
tmx() { tmux -L "$SOCK" -f /dev/null "$@"; }
tmx resize-window -t e2e -x 90 -y 30
wait_steady
tmx resize-window -t e2e -x 80 -y 25
wait_row 5 " 000103  鈴木一郎      ● Re: ９６００ｂｐｓのモデムを買いました"
expect_row 1 "$(printf '%-66s%s' "$HEADS" "Page:1/3")"
row 25 | grep -qF "1  Msg" || fail "label row after the resize: $(row 25)"
# In the reader too: the text is repainted, and reading goes on.
keys Enter
wait_for "標題: Re: ９６００ｂｐｓのモデムを買いました"
tmx resize-window -t e2e -x 100 -y 40
wait_steady
tmx resize-window -t e2e -x 80 -y 25
wait_row 1 "=== <0103> 91/06/01 22:47, PCS03420 (鈴木一郎)"
row 25 | grep -qF "1 Base" || fail "reader labels after the resize: $(row 25)"
keys Enter
wait_for "$HEADS"
keys q
expect_exit 0
expect_terminal_restored

# Ctrl-C typed in the reader ends the program by SIGINT (130); the wrapper's
# trap keeps the harness's shell alive to record it.
start -- bash -c 'trap : INT; "$@"' wrap "$VELDIS" sample.log
wait_for "$HEADS"
keys Enter
wait_for "標題:"
keys C-c
expect_exit 130
expect_terminal_restored

# SIGTERM and SIGHUP while the reader is showing.
for sig in TERM HUP; do
  start -- "$VELDIS" sample.log
  wait_for "$HEADS"
  keys Enter
  wait_for "標題:"
  pid=$(ps -o pid= --ppid "$(tmx display -p -t e2e '#{pane_pid}')" | awk 'NR == 1 { print $1 }')
  [ -n "$pid" ] || fail "no program to signal"
  kill -"$sig" "$pid"
  code=$(wait_exit)
  case "$sig:$code" in TERM:143 | HUP:129) ;; *) fail "SIG$sig gave exit code $code" ;; esac
  expect_terminal_restored
done

# After a shell started from the list and left again, Q still leaves the
# terminal whole.
start -e SHELL=/bin/sh -- "$VELDIS" sample.log
wait_for "$HEADS"
keys d
wait_gone "$HEADS"
keys 'exit' Enter
wait_for "$HEADS"
row 25 | grep -qF "1  Msg" || fail "labels after the shell: $(row 25)"
keys q
expect_exit 0
expect_terminal_restored

pass
