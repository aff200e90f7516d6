#!/usr/bin/env bash
# Hand-offs in a real terminal: small viewer.bat and editor.bat on PATH record
# the arguments and the file they got; the editor can change the log's time
# stamp, replace the log or move it away. The list and the reader come back
# with their labels after each program; the reload question; Ctrl-C while a
# program runs; a program that is not there; an interactive shell.
source "$(dirname "$0")/lib.sh" "$@"

BIN="$WORK/bin"
REC="$WORK/rec"
mkdir -p "$BIN" "$REC" "$WORK/tmp"
# The file a program gets: veldis.$$$ in a private veldis.XXXXXX directory in
# TEMP, owner-only; nothing is left in TEMP afterwards.
expect_private() {
  case "$1" in "$WORK/tmp/veldis."??????"/veldis.\$\$\$") ;; *) fail "not the private file: $1" ;; esac
}
expect_temp_empty() { [ -z "$(ls -A "$WORK/tmp")" ] || fail "left in TEMP ($1): $(ls -A "$WORK/tmp")"; }
BEFORE=1778581230   # the log's time stamp at the start
LATER=1778584830    # an hour later

# Each fake program writes its arguments one per line, copies the file it got,
# and counts its runs last, so the test can wait for the count.
cat > "$BIN/viewer.bat" <<EOF
#!/bin/sh
rec='$REC'
printf '%s\n' "\$@" > "\$rec/viewer.args"
cp -- "\$1" "\$rec/viewer.file"
ls -l -- "\$1" > "\$rec/viewer.ls"
ls -ld -- "\$(dirname -- "\$1")" > "\$rec/viewer.dir"
if [ -f "\$rec/hold" ]; then
  mode=\$(cat "\$rec/hold")
  case \$mode in
    ignore) trap '' TERM HUP ;;
    pipeline) ;;
    *)
      trap 'echo TERM > "\$rec/viewer.signal"; exit 1' TERM
      trap 'echo HUP > "\$rec/viewer.signal"; exit 1' HUP ;;
  esac
  echo "viewer holding \$\$"
  if [ "\$mode" = pipeline ]; then
    # The terminal read by a grandchild at the head of a pipeline, as a
    # pager reads it.
    sh -c 'echo \$\$ > "\$1/viewer.reader"; exec cat' sh "\$rec" | cat > /dev/null
  else
    read line
    stty -a > "\$rec/viewer.stty"
  fi
fi
n=\$(cat "\$rec/viewer.count" 2>/dev/null || echo 0)
echo \$((n + 1)) > "\$rec/viewer.count"
EOF
cat > "$BIN/editor.bat" <<EOF
#!/bin/sh
rec='$REC'
printf '%s\n' "\$@" > "\$rec/editor.args"
cp -- "\$1" "\$rec/editor.file"
case \$(cat "\$rec/action" 2>/dev/null) in
  touch) touch -d @$LATER -- "\$1" ;;
  replace) cat "\$rec/newlog" > "\$1"; touch -d @$LATER -- "\$1" ;;
  move) mv -- "\$1" "\$1.gone" ;;
esac
rm -f "\$rec/action"
n=\$(cat "\$rec/editor.count" 2>/dev/null || echo 0)
echo \$((n + 1)) > "\$rec/editor.count"
EOF
cat > "$BIN/fake-shell" <<EOF
#!/bin/sh
n=\$(cat '$REC/shell.count' 2>/dev/null || echo 0)
echo \$((n + 1)) > '$REC/shell.count'
EOF
chmod 755 "$BIN/viewer.bat" "$BIN/editor.bat" "$BIN/fake-shell"

# wait_count NAME N: polls until NAME's program has run N times.
count_is() { [ "$(cat "$REC/$1.count" 2>/dev/null)" = "$2" ]; }
wait_count() {
  poll "$WAIT" count_is "$1" "$2" || fail "$1 did not run $2 times (count: $(cat "$REC/$1.count" 2>/dev/null))"
}
# process_state PID: R, S, T … as the kernel reports it.
process_state() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  echo "${stat%% *}"
}
stopped() { [ "$(process_state "$1")" = T ]; }
# The viewer's pipeline (hold: pipeline) reads the terminal.
reader_reads() { [ -s "$REC/viewer.reader" ] && waits_for_key "$(cat "$REC/viewer.reader")"; }
running_on() { ! stopped "$1" && [ -n "$(process_state "$1")" ]; }
sjis_file() { iconv -f CP932 -t UTF-8 "$1" | tr -d '\r'; }
# The list (or the reader) drawn whole, with its labels, waiting for a key.
expect_list() {
  wait_for "$1"
  wait_for "Page:"
  wait_until "no list labels on row 25" row_has 25 "1  Msg  2 Name"
  wait_shown
}
expect_reader() {
  wait_for "ついに念願の９６００ｂｐｓモデムを買いました。"
  wait_until "no reader labels on row 25" row_has 25 "1 Base  2 Com"
  wait_shown
}

# A log whose name holds blanks, quotes, ';' and '$'.
NAME='it'"'"'s a "log"; $x `y`.log'
cp "$SRC/examples/sample.log" "$WORK/cwd/$NAME"
touch -d @$BEFORE "$WORK/cwd/$NAME"

E2E_PATH="$BIN"
start -e TEMP="$WORK/tmp" -e SHELL="$BIN/fake-shell" -- "$VELDIS" "$NAME"
expect_list "000101"

# The viewer from the list: the temporary file, owner-only, author line first,
# deleted afterwards.
keys v
wait_count viewer 1
expect_list "000101"
expect_private "$(cat "$REC/viewer.args")"
grep -q '^drwx------ ' "$REC/viewer.dir" || fail "private directory mode: $(cat "$REC/viewer.dir")"
[ "$(sjis_file "$REC/viewer.file" | sed -n 1p)" = "山田太郎" ] || fail "author line: $(sjis_file "$REC/viewer.file")"
sjis_file "$REC/viewer.file" | sed -n 2p | grep -q "^標題: ９６００ｂｐｓのモデムを買いました" || fail "title line"
grep -q '^-rw------- ' "$REC/viewer.ls" || fail "temporary file mode: $(cat "$REC/viewer.ls")"
expect_temp_empty "after the viewer"

# The editor on the log: the name unchanged and the header line's line.
keys e
wait_count editor 1
expect_list "000101"
[ "$(cat "$REC/editor.args")" = "$NAME
23" ] || fail "editor args: $(cat "$REC/editor.args")"
expect_screen_lacks "(y/n)"

# The log changed: the question takes only Y and N; N goes on.
echo touch > "$REC/action"
keys e
wait_count editor 2
wait_for "ログファイルを読み込みなおしますか (y/n)"
wait_shown
expect_screen_has "【注意】"
# Nothing is to happen on these keys: each is read, and the question stays.
for k in x Escape Enter; do
  keys_taken "$k"
  expect_screen_has "ログファイルを読み込みなおしますか (y/n)"
done
keys n
expect_list "000101"

# From the reader: the editor on a copy gets the whole message; the log still
# differs from the stamp the view cycle began with, so the question comes again.
keys Enter
expect_reader
keys w
wait_count editor 3
expect_private "$(cat "$REC/editor.args")"
[ "$(sjis_file "$REC/editor.file" | sed -n 1p)" = "=== <0101> 91/06/01 21:03, PCS02111 (山田太郎)" ] ||
  fail "copy's first line: $(sjis_file "$REC/editor.file" | sed -n 1p)"
wait_for "(y/n)"
keys n
expect_reader
expect_temp_empty "after the copy"

# The shell and the viewer from the reader come back to the reader.
keys d
wait_count shell 1
expect_reader
keys v
wait_count viewer 2
expect_reader

# The shell from the list.
keys Enter
expect_list "000101"
keys d
wait_count shell 2
expect_list "000101"

# Ctrl-C while the viewer runs ends the viewer, not VELDIS; one typed while
# a pipeline of the viewer's reads the terminal ends all of it.
for mode in trap pipeline; do
  echo "$mode" > "$REC/hold"
  rm -f "$REC/viewer.reader"
  keys v
  wait_for "viewer holding"
  [ "$mode" != pipeline ] || wait_until "the viewer's pipeline did not come to read the terminal" reader_reads
  vpid=$(screen | sed -n 's/.*viewer holding \([0-9]*\).*/\1/p' | head -n 1)
  reader=$(cat "$REC/viewer.reader" 2>/dev/null)
  keys C-c
  expect_list "000101"
  wait_until "the viewer ($mode) is left after Ctrl-C" eval '[ -z "$(group_of "$vpid")$(group_of "$reader")" ]'
done
rm -f "$REC/hold"
expect_temp_empty "after Ctrl-C"

# The editor replaces the log; Y reads it again and the list is rebuilt.
printf '=== <0777> 91/07/01 10:00, PCS07777 (再読込)\r\n標題: 新しいログ\r\n本文\r\n' | iconv -f UTF-8 -t CP932 > "$REC/newlog"
echo replace > "$REC/action"
keys e
wait_count editor 4
wait_for "(y/n)"
keys y
expect_list "000777"
expect_screen_lacks "000101"

# The editor moves the log away: the cycle ends and the log is reported missing.
echo move > "$REC/action"
keys e
wait_count editor 5
expect_exit 1
stderr_text | grep -qF "File does not exist." || fail "missing log not reported: $(stderr_text)"
expect_terminal_restored

# Without the batch files on PATH: the reason, a key, and the list again. The
# real shell is interactive and returns on exit.
cp "$SRC/examples/sample.log" "$WORK/cwd/sample.log"
E2E_PATH=""
start -e TEMP="$WORK/tmp" -e SHELL=/bin/sh -- "$VELDIS" sample.log
expect_list "000101"
keys v
wait_for "viewer.bat: not found on PATH"
wait_shown
expect_screen_has "何かキーを押して下さい。"
keys Space
expect_list "000101"
expect_temp_empty "after a failed start"
keys e
wait_for "editor.bat: not found on PATH"
keys Space
expect_list "000101"
keys d
wait_gone "Page:"
keys 'echo "hi-$((6 * 7))"' Enter
wait_for "hi-42"
keys 'exit' Enter
expect_list "000101"
keys q
expect_exit 0
expect_terminal_restored

# The example batch files: the viewer shows the message as UTF-8 in $PAGER,
# the editor opens $EDITOR at the header line.
printf '#!/bin/sh\ncat > %q\n' "$REC/paged" > "$BIN/pager"
printf '#!/bin/sh\nprintf "%%s\\n" "$@" > %q\n' "$REC/ed.args" > "$BIN/ed-args"
chmod 755 "$BIN/pager" "$BIN/ed-args"
E2E_PATH="$SRC/examples"
start -e TEMP="$WORK/tmp" -e PAGER="$BIN/pager" -e EDITOR="$BIN/ed-args" -- "$VELDIS" sample.log
expect_list "000101"
keys v
wait_file "$REC/paged" "the example viewer paged nothing"
expect_list "000101"
[ "$(sed -n 1p "$REC/paged")" = "山田太郎" ] || fail "example viewer: $(head -3 "$REC/paged")"
sed -n 2p "$REC/paged" | grep -q "^標題: ９６００ｂｐｓ" || fail "example viewer: $(head -3 "$REC/paged")"
keys e
wait_file "$REC/ed.args" "the example editor did not start the editor"
expect_list "000101"
[ "$(cat "$REC/ed.args")" = "+23
sample.log" ] || fail "example editor: $(cat "$REC/ed.args")"
keys q
expect_exit 0

E2E_PATH="$BIN"
# SIGTERM and SIGHUP while the viewer runs: the viewer gets the signal, the
# private file goes, the terminal is whole, and the program ends with 128 + n;
# a viewer that ignores the signal is ended after a short while. The viewer
# runs as a job of its own, holding the terminal, and the signal reaches all
# of that job: none of its processes is left, a pipeline's reader of the
# terminal neither.
for sig in TERM HUP; do
  for mode in trap ignore pipeline; do
    echo "$mode" > "$REC/hold"
    rm -f "$REC/viewer.signal" "$REC/viewer.reader"
    start -e TEMP="$WORK/tmp" -- "$VELDIS" sample.log
    expect_list "000101"
    keys v
    wait_for "viewer holding"
    vpid=$(screen | sed -n 's/.*viewer holding \([0-9]*\).*/\1/p' | head -n 1)
    pid=$(started_pid)
    [ "$mode" != pipeline ] || wait_until "the viewer's pipeline did not come to read the terminal" reader_reads
    vgroup=$(group_of "$vpid")
    [ -n "$vgroup" ] && [ "$vgroup" != "$(group_of "$pid")" ] ||
      fail "the viewer ($mode) runs in the program's process group $vgroup"
    [ "$(terminal_group_of "$vpid")" = "$vgroup" ] ||
      fail "the viewer's group $vgroup does not hold the terminal ($(terminal_group_of "$vpid"))"
    kill -"$sig" "$pid"
    code=$(wait_exit)
    case "$sig:$code" in TERM:143 | HUP:129) ;; *) fail "SIG$sig during the viewer ($mode) gave exit code $code" ;; esac
    [ "$mode" != trap ] || [ "$(cat "$REC/viewer.signal" 2>/dev/null)" = "$sig" ] || fail "the viewer did not get SIG$sig"
    ! kill -0 "$vpid" 2>/dev/null || fail "the viewer ($mode) still runs after SIG$sig"
    wait_until "processes of the viewer ($mode) are left after SIG$sig" eval '! group_alive "$vgroup"'
    expect_temp_empty "after SIG$sig ($mode)"
    expect_terminal_restored
  done
done

# The terminal closed while the viewer runs: both end, nothing is left.
echo trap > "$REC/hold"
start -e TEMP="$WORK/tmp" -- "$VELDIS" sample.log
expect_list "000101"
keys v
wait_for "viewer holding"
vpid=$(screen | sed -n 's/.*viewer holding \([0-9]*\).*/\1/p' | head -n 1)
pid=$(started_pid)
tmx kill-server
both_ended() { ! kill -0 "$pid" 2>/dev/null && ! kill -0 "$vpid" 2>/dev/null; }
poll "$WAIT" both_ended || fail "the program or the viewer runs on after the terminal closed"
expect_temp_empty "after the terminal closed"

# Ctrl-Z and fg while the viewer runs (in an interactive shell with job
# control): the viewer keeps the terminal in its own modes (line editing and
# echo), and the list afterwards gets its keys one by one again.
echo trap > "$REC/hold"
rm -f "$REC/viewer.stty"
echo "PS1='shell> '" > "$WORK/rc"
start -e TEMP="$WORK/tmp" -- bash -c 'exec bash --rcfile "$1" --noprofile -i 2>/dev/tty' wrap "$WORK/rc"
wait_for 'shell>'
keys "$VELDIS sample.log" Enter
expect_list "000101"
keys v
wait_for "viewer holding"
vpid=$(screen | sed -n 's/.*viewer holding \([0-9]*\).*/\1/p' | head -n 1)
pid=$(pane_program)
keys C-z
wait_for "Stopped"
wait_until "the viewer was not stopped" stopped "$vpid"
keys "fg" Enter
# Both go on: the viewer reads its line again, the program waits for it.
wait_until "the viewer did not go on reading after fg" waits_for_key "$vpid"
wait_until "the program did not go on after fg" running_on "$pid"
keys "typed-line" Enter
wait_file "$REC/viewer.stty" "the viewer did not get its line after fg"
grep -qE '(^| )icanon( |$)' "$REC/viewer.stty" || fail "the viewer lost line editing after fg: $(cat "$REC/viewer.stty")"
grep -qE '(^| )echo( |$)' "$REC/viewer.stty" || fail "the viewer lost echo after fg"
expect_list "000101"
keys Down
wait_for "000102  小林恵子      ●"
keys q
wait_for 'shell>'
expect_temp_empty "after Ctrl-Z and fg"
rm -f "$REC/hold"

# Ctrl-Z in the program itself: the shell's screen comes back as it was
# before (the alternate screen left, nothing cleared), the job stops, and fg
# brings the list back whole, taking its keys one by one again.
start -e TEMP="$WORK/tmp" -- bash -c 'exec bash --rcfile "$1" --noprofile -i 2>/dev/tty' wrap "$WORK/rc"
wait_for 'shell>'
keys "echo typed-before-the-list; $VELDIS sample.log" Enter
expect_list "000101"
pid=$(pane_program)
keys C-z
wait_for "Stopped"
wait_until "the program was not stopped" stopped "$pid"
expect_screen_has "typed-before-the-list"
expect_screen_lacks "000101"
expect_screen_lacks "1  Msg  2 Name"
keys "fg" Enter
expect_list "000101"
wait_until "the program did not go on after fg" running_on "$pid"
keys Down
wait_for "000102  小林恵子      ●"
keys q
wait_for 'shell>'
expect_screen_has "typed-before-the-list"


pass
