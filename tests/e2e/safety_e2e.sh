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
# Each size is waited for: the label row drawn on its bottom row, and at
# 80 x 25 the heads with the counter of 22 entries a page (the terminal moves
# rows itself as it changes size, but puts neither there).
tmx resize-window -t e2e -x 90 -y 30
wait_until "no label row at 90 x 30" row_has 30 "1  Msg"
tmx resize-window -t e2e -x 80 -y 25
wait_rows 1 "$(printf '%-66s%s' "$HEADS" "Page:1/3")" \
  5 " 000103  鈴木一郎      ● Re: ９６００ｂｐｓのモデムを買いました" \
  25 " 1  Msg  2 Name  3  Id   4 All   5       6 View  7 Edit  8Write  9      10  Dos"
# In the reader too: the text is repainted, and reading goes on.
keys Enter
wait_for "標題: Re: ９６００ｂｐｓのモデムを買いました"
wait_shown
before=$(screen_styled)
tmx resize-window -t e2e -x 100 -y 40
wait_until "no label row at 100 x 40" row_has 40 "1 Base"
tmx resize-window -t e2e -x 80 -y 25
wait_styled "$before" "the reader after the resizes is not the one before them"
expect_row 1 "=== <0103> 91/06/01 22:47, PCS03420 (鈴木一郎)"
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

# SIGTERM and SIGHUP while the reader is showing, and while the bundled
# viewer pages a message: its pager, at the end of a pipeline, takes its
# keys from the terminal as less does, and must not stay behind taking the
# user's next keys.
mkdir -p "$WORK/bin" "$WORK/tmp"
cat > "$WORK/bin/tty-pager" <<'EOS'
#!/bin/sh
cat > /dev/null
echo $$ > "$VELDIS_E2E_WORK/pager.pid"
read key < /dev/tty
EOS
chmod 755 "$WORK/bin/tty-pager"
pager_reads() { [ -s "$WORK/pager.pid" ] && waits_for_key "$(cat "$WORK/pager.pid")"; }
for where in reader viewer; do
  for sig in TERM HUP; do
    rm -f "$WORK/pager.pid"
    E2E_PATH="$SRC/examples" start -e PAGER="$WORK/bin/tty-pager" -e TEMP="$WORK/tmp" -- "$VELDIS" sample.log
    wait_for "$HEADS"
    pid=$(started_pid)
    [ -n "$pid" ] || fail "no program to signal"
    if [ "$where" = reader ]; then
      keys Enter
      wait_for "標題:"
    else
      keys v
      wait_until "the pager did not come to read the terminal" pager_reads
      pager=$(cat "$WORK/pager.pid")
      group=$(group_of "$pager")
      [ "$group" != "$(group_of "$pid")" ] || fail "the viewer runs in the program's process group"
    fi
    kill -"$sig" "$pid"
    code=$(wait_exit)
    case "$sig:$code" in TERM:143 | HUP:129) ;; *) fail "SIG$sig in the $where gave exit code $code" ;; esac
    expect_terminal_restored
    if [ "$where" = viewer ]; then
      wait_until "the pager runs on after SIG$sig" eval '[ -z "$(group_of "$pager")" ]'
      wait_until "processes of the viewer are left after SIG$sig" eval '! group_alive "$group"'
    fi
  done
done

# The terminal closed while SIGHUP is ignored (nohup): the program notices
# its input has ended and ends at once with 129, instead of spinning.
start -- bash -c 'trap "" HUP; "$@"; echo $? > "$VELDIS_E2E_WORK/hup-exit"' wrap "$VELDIS" sample.log
wait_for "$HEADS"
# The program is the wrapper's child, the wrapper the pane's: looked up in
# this terminal's own processes, not by name (other runs of these tests may
# have the same program and log open at once).
pid=$(child_of "$(started_pid)")
[ -n "$pid" ] || fail "no program to hang up"
[ "$(readlink "/proc/$pid/exe")" = "$(readlink -f "$VELDIS")" ] || fail "process $pid is not the program"
tmx kill-server
wait_file "$WORK/hup-exit" "the program did not end after its terminal closed (SIGHUP ignored)"
[ "$(cat "$WORK/hup-exit")" = 129 ] || fail "exit code after the hang-up: $(cat "$WORK/hup-exit")"
! kill -0 "$pid" 2>/dev/null || fail "the program is still running"

# Terminals without an alternate screen: the program's screen is cleared
# before the prompt comes back, after Q and before a fatal message.
for term in vt100 linux; do
  start -e TERM=$term -- "$VELDIS" sample.log
  wait_for "$HEADS"
  keys q
  expect_exit 0
  expect_screen_lacks "$HEADS"
  expect_screen_lacks "山田太郎"
  start -e TERM=$term -- bash -c '"$@"; rc=$?; cat "$VELDIS_E2E_WORK/stderr"; exit $rc' wrap "$VELDIS" sample.log
  wait_for "$HEADS"
  keys Escape
  wait_for "sample.log"
  rm "$WORK/cwd/sample.log"
  keys Enter
  expect_exit 1
  wait_for "File does not exist."
  expect_screen_lacks "sample.log"
  cp "$SRC/examples/sample.log" "$WORK/cwd/sample.log"
done

# Two ESC keys arriving together are two ESC keys: the list offers the
# selector, and the selector is left, ending the program.
start -- "$VELDIS" sample.log
wait_for "$HEADS"
tmx send-keys -t e2e -H 1b 1b
expect_exit 1
expect_terminal_restored

# After a shell started from the list and left again, Q still leaves the
# terminal whole.
start -e SHELL=/bin/sh -- "$VELDIS" sample.log
wait_for "$HEADS"
keys d
wait_gone "$HEADS"
keys 'exit' Enter
wait_for "$HEADS"
wait_until "no labels on row 25 after the shell" row_has 25 "1  Msg"
keys q
expect_exit 0
expect_terminal_restored

pass
