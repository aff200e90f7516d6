#!/usr/bin/env bash
# Hostile and odd input against the real program: each case ends in a clear
# outcome (a screen or a message, an exit code), the terminal is whole
# afterwards, and the log is byte for byte what it was.
source "$(dirname "$0")/lib.sh" "$@"

HEADS="Number   Author          Title"
D="$WORK/cwd"

# run_case NAME FILE EXPECT [start options…]
#   EXPECT: "list"  — the list screen comes up, Q ends with 0;
#           "nolog" — the no-messages message, exit 1;
#           "nofile"— "File does not exist.", exit 1.
# The program runs under the command in UNDER (an array) when one is set.
# With THEN set, the error stream ends with that line.
UNDER=()
run_case() {
  local name=$1 file=$2 expect=$3 then=${THEN:-}
  shift 3
  local before=""
  [ -f "$file" ] && before=$(cksum < "$file")
  start "$@" -- ${UNDER[@]+"${UNDER[@]}"} "$VELDIS" "$file"
  case "$expect" in
    list)
      wait_for "$HEADS"
      quit_with_q
      expect_exit 0 ;;
    nolog)
      expect_exit 1
      stderr_text | grep -qF "このファイルには読み込み可能なログが含まれていません。" ||
        fail "$name: no-log message missing: $(stderr_text)" ;;
    nofile)
      expect_exit 1
      stderr_text | grep -qF "File does not exist." || fail "$name: missing-file message: $(stderr_text)" ;;
  esac
  if [ -n "$then" ]; then
    [ "$(stderr_text | tail -n 1)" = "$then" ] || fail "$name: the error stream does not end with [$then]: $(stderr_text)"
  fi
  expect_terminal_restored
  if [ -n "$before" ]; then
    [ "$(cksum < "$file")" = "$before" ] || fail "$name: the log changed"
  fi
  echo "ok $name"
}

header() { printf '=== <%04d> 91/05/12 23:45, PCS%05d (%s)\r\n' "$1" "$1" "$2"; }

# One file descriptor beyond the standard three is all the program needs:
# the terminal's description, then the log, one file at a time, and the list
# comes up. (With none the dynamic loader itself fails; the refusal of a
# description that cannot be read is a unit test of the terminal session.)
UNDER=(bash -c 'ulimit -n 4 && exec "$@"' limited)
run_case one-spare-file-descriptor "$SRC/examples/sample.log" list
UNDER=()

# A binary file, a 0-byte file, one 10 MB line, lines of only CRs.
perl -e 'srand(7); print map { chr(int(rand(256))) } 1..65536' > "$D/binary.bin"
run_case binary "$D/binary.bin" nolog
: > "$D/empty.log"
run_case empty "$D/empty.log" nolog
perl -e 'print "x" x (10*1024*1024)' > "$D/oneline.log"
run_case one-10MB-line "$D/oneline.log" nolog
perl -e 'print "\r" x 100000' > "$D/crs.log"
run_case only-CRs "$D/crs.log" nolog

# A header line at the very end without a line feed.
{ header 1 A; printf '\x95\x57\x91\xe8: one\r\n'; printf '=== <0002> 91/05/12 23:45, PCS00002 (B)'; } > "$D/tailhead.log"
run_case header-at-end "$D/tailhead.log" list

# NUL bytes, and lone lead bytes at the end of a line and of the file. (The
# line before the next message is its separator and is not shown.)
{ header 1 A; printf '\x95\x57\x91\xe8: nul\x00here\r\n'; printf 'body\x00\x00hidden\r\n\r\n'
  header 2 B; printf '\x95\x57\x91\xe8: lead at end\x81\r\n'; printf 'second body\r\n\r\n'
  header 3 C; printf '\x95\x57\x91\xe8: three\r\nthird body\r\n\r\n'; printf 'the end is a lead byte\x82'; } > "$D/odd.log"
run_case nul-and-lead-bytes "$D/odd.log" list
start -- "$VELDIS" "$D/odd.log"
wait_for "$HEADS"
keys Enter
wait_for "body"
expect_screen_lacks "hidden"
keys Left
wait_for "second body"
keys Left
wait_for "third body"
keys Enter
wait_for "$HEADS"
keys q
expect_exit 0

# --export holds no message whole: a sparse log of one header line and a
# 300 MB hole (zero bytes, each \u0000 in the text, 1.8 GB of JSON) is
# exported whole within 200 MB of address space.
{ header 1 A; printf '\x95\x57\x91\xe8: sparse\r\n'; } > "$D/sparse.log"
truncate -s 300M "$D/sparse.log"
count_and_tail() {
  perl -e 'binmode STDIN; my ($n, $t) = (0, ""); while (my $r = read(STDIN, my $b, 1 << 20)) { $n += $r; $t = substr($t . $b, -15) } print "$n $t"'
}
( ulimit -v 200000; exec "$VELDIS" --export "$D/sparse.log" ) 2>"$D/sparse.err" | count_and_tail > "$D/sparse.out"
sparse_status=${PIPESTATUS[0]}
[ "$sparse_status" = 0 ] || fail "sparse export under ulimit -v: exit $sparse_status: $(cat "$D/sparse.err")"
[ ! -s "$D/sparse.err" ] || fail "sparse export: $(cat "$D/sparse.err")"
read -r sparse_bytes sparse_end < "$D/sparse.out"
[ "$sparse_bytes" -gt $((6 * (300 * 1024 * 1024 - 100))) ] || fail "sparse export: only $sparse_bytes bytes"
[ "$sparse_end" = '\u0000\u0000"}' ] || fail "sparse export ends with $sparse_end"
rm -f "$D/sparse.log"
echo "ok sparse-export-in-bounded-memory"

# Memory running out is the memory message and exit code 1, never an abort:
# the export under address-space limits just below the least it runs with,
# where the starting program fits but the export's buffers do not.
least=""
for kb in $(seq 2048 64 65536); do
  if ( ulimit -v "$kb"; LC_ALL=C.UTF-8 exec "$VELDIS" --export "$SRC/examples/sample.log" ) >/dev/null 2>&1; then least=$kb; break; fi
done
[ -n "$least" ] || fail "the export did not run within 64 MB of address space"
for kb in $(seq $((least - 512)) 64 $((least - 64))); do
  ( ulimit -v "$kb"; LC_ALL=C.UTF-8 exec "$VELDIS" --export "$SRC/examples/sample.log" ) >/dev/null 2>"$D/oom.err"
  oom_status=$?
  [ "$oom_status" = 1 ] || fail "out of memory at $kb KB (least $least): exit $oom_status: $(cat "$D/oom.err")"
  grep -qF "メモリが足りません" "$D/oom.err" || fail "out of memory at $kb KB: $(cat "$D/oom.err")"
done
echo "ok out-of-memory-is-a-message"

# ESC sequences and control bytes in titles, names and bodies never reach the
# terminal: the pane's title stays, the screen is not cleared, and the text
# around them is still shown.
{ printf '=== <0001> 91/05/12 23:45, PCS00001 (\x1b]2;PWNED\x07)\r\n'
  printf '\x95\x57\x91\xe8: ESC\x1b[2Jtitle\x1b]2;PWNED\x07end\r\n'
  printf 'body \x1b[?1049l\x1b[31mred\x1bc reset \x08\x07 bell\r\n\r\n'; } > "$D/esc.log"
tmx() { tmux -L "$SOCK" -f /dev/null "$@"; }
start -- "$VELDIS" "$D/esc.log"
wait_for "$HEADS"
wait_shown
title_before=$(tmx display -p -t e2e '#{pane_title}')
expect_screen_has "title"
keys Enter
wait_for "bell"
wait_shown
expect_screen_has "reset"
[ "$(tmx display -p -t e2e '#{pane_title}')" = "$title_before" ] || fail "a log set the terminal's title"
[ "$(tmx display -p -t e2e '#{alternate_on}')" = "1" ] || fail "a log left the alternate screen"
keys Enter
wait_for "$HEADS"
keys q
expect_exit 0
expect_terminal_restored
echo "ok escape-sequences"

# The program's own output passes the filter of its screens: an OSC window
# title and an OSC 52 clipboard write in the program's directory and in
# XDG_CONFIG_HOME (both named by --help), in a wrong option, a pattern and
# a name on the error stream never reach a terminal as control bytes.
OSC=$'\e]0;PWNED\a\e]52;c;UFdORUQ=\a'
# no_control FILE WHAT: FILE holds no control byte but line feeds and tabs.
no_control() {
  ! tr -d '\n\t' < "$1" | LC_ALL=C grep -q '[[:cntrl:]]' || fail "$2: control bytes: $(cat -v "$1")"
}
mkdir -p "$WORK/prog$OSC" "$D/dir$OSC"
cp "$VELDIS" "$WORK/prog$OSC/veldis"
start -- true
expect_exit 0
plain_title=$(tmx display -p -t e2e '#{pane_title}')
tmx set-option -s set-clipboard on
# Each row: what, exit code, a text the output keeps, the program's arguments.
# The help goes to the pane (the terminal itself) and, the second time, to a
# file that is read; the rest write to the error stream.
while IFS='|' read -r what code keeps args; do
  eval "set -- $args"
  start -e XDG_CONFIG_HOME="$WORK/cfg$OSC" -- "$@"
  expect_exit "$code"
  no_control "$WORK/stderr" "$what (error stream)"
  stderr_text | grep -qF -- "$keeps" || [ "$code" = 0 ] || fail "$what: [$keeps] missing: $(stderr_text | cat -v)"
  if [ "$code" = 0 ]; then
    "$@" > "$WORK/out.txt" 2>&1 < /dev/null || fail "$what: ended with $? outside a terminal"
    no_control "$WORK/out.txt" "$what (standard output)"
    grep -qF -- "$keeps" "$WORK/out.txt" || fail "$what: [$keeps] missing: $(cat -v "$WORK/out.txt")"
  fi
  echo "ok safe output: $what"
done <<'ROWS'
--help|0|prog?]0;PWNED??]52;c;UFdORUQ=?/VELDIS.CFG|"$WORK/prog$OSC/veldis" --help
wrong option|2|unrecognized option '--x?]0;PWNED??]52;c;UFdORUQ=?'|"$VELDIS" "--x$OSC"
no match|1|no file matches|"$VELDIS" "$D/none$OSC/*.log"
directory|1|?]0;PWNED??]52;c;UFdORUQ=?: Is a directory|"$VELDIS" "$D/dir$OSC"
ROWS
[ "$(tmx display -p -t e2e '#{pane_title}')" = "$plain_title" ] || fail "the output set the terminal's title"
[ -z "$(tmx list-buffers)" ] || fail "the output wrote the clipboard: $(tmx list-buffers)"
# The checks can fail: the same bytes written to the terminal raw do both.
printf '%s' "$OSC" > "$(tmx display -p -t e2e '#{pane_tty}')"
wait_until "raw OSC 52 did not reach the clipboard: the check above proves nothing" eval '[ -n "$(tmx list-buffers)" ]'
wait_until "raw OSC 0 did not set the title" eval '[ "$(tmx display -p -t e2e "#{pane_title}")" = PWNED ]'
tmx set-option -s set-clipboard external

# Not regular files: refused like a missing one, never a hang, with the
# name and the reason after the message.
mkdir -p "$D/adir"
THEN="veldis: $D/adir: Is a directory" run_case directory "$D/adir" nofile
mkfifo "$D/fifo"
THEN="veldis: $D/fifo: Not a regular file" run_case fifo "$D/fifo" nofile
THEN="veldis: /dev/null: Not a regular file" run_case dev-null /dev/null nofile

# Logs in UTF-8 and EUC-JP: shown as any log is, and named on the error
# stream with the command that converts them.
iconv -f CP932 -t UTF-8 "$SRC/examples/sample.log" > "$D/utf8.log"
THEN="veldis: $D/utf8.log looks like UTF-8 text, not Shift_JIS, and shows garbled; convert it with: iconv -f UTF-8 -t CP932 $D/utf8.log > $D/utf8.log.sjis" \
  run_case utf8-log "$D/utf8.log" list
iconv -c -f UTF-8 -t EUC-JP "$SRC/examples/sample.utf8.txt" > "$D/euc.log" || true
THEN="veldis: $D/euc.log looks like EUC-JP text, not Shift_JIS, and shows garbled; convert it with: iconv -f EUC-JP -t CP932 $D/euc.log > $D/euc.log.sjis" \
  run_case euc-jp-log "$D/euc.log" list

# A file without read permission (checked as an ordinary user: root reads anything).
{ header 1 A; printf '\x95\x57\x91\xe8: secret\r\n'; } > "$D/secret.log"
chmod 000 "$D/secret.log"
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$WORK" "$D"
  before=$(cksum < "$D/secret.log")
  cat > "$WORK/as-nobody.sh" <<EOS
exec setpriv --reuid=nobody --regid=nogroup --clear-groups "$VELDIS" "\$@"
EOS
  start -- bash "$WORK/as-nobody.sh" "$D/secret.log"
  expect_exit 1
  stderr_text | grep -qF "File does not exist." || fail "unreadable: $(stderr_text)"
  [ "$(stderr_text | tail -n 1)" = "veldis: $D/secret.log: Permission denied" ] || fail "unreadable: $(stderr_text)"
  expect_terminal_restored
  echo "ok unreadable"
elif [ "$(id -u)" != 0 ]; then
  THEN="veldis: $D/secret.log: Permission denied" run_case unreadable "$D/secret.log" nofile
fi
chmod 644 "$D/secret.log"

# The log truncated, then rewritten, by another process while it is viewed.
cp "$SRC/examples/sample.log" "$D/moving.log"
start -- "$VELDIS" "$D/moving.log"
wait_for "$HEADS"
head -c 3000 "$SRC/examples/sample.log" > "$D/moving.log"
keys_taken PageDown PageUp Down Down Enter
keys Space Left Left Right
keys Enter
wait_for "$HEADS"
perl -e 'print "=" x 5000' > "$D/moving.log"
keys_taken PageDown Enter
keys Enter
wait_for "$HEADS"
keys q
expect_exit 0
expect_terminal_restored
echo "ok changed-while-viewed"

# The log cut to nothing after a message was read: a message further on (past
# what the program holds of the log) is read as an empty one, with nothing of
# the one read before.
for n in $(seq 1 22); do
  header "$n" A; printf '\x95\x57\x91\xe8: title %d\r\n' "$n"
  for k in $(seq 1 40); do printf 'line %d of message %d, long enough to fill this log quickly ....\r\n' "$k" "$n"; done
done > "$D/cut.log"
start -- "$VELDIS" "$D/cut.log"
wait_for "$HEADS"
keys Enter
wait_for "line 3 of message 1,"
keys Enter
wait_for "$HEADS"
: > "$D/cut.log"
for k in $(seq 1 21); do keys Down; done
wait_for "000022"
keys Enter
wait_gone "$HEADS"
wait_shown
expect_screen_lacks "line "
expect_screen_lacks "|end|"
keys Enter
wait_for "$HEADS"
keys q
expect_exit 0
expect_terminal_restored
echo "ok cut-to-nothing"

# Index caches that cannot be used: a directory, unreadable, damaged, for another log.
cp "$SRC/examples/sample.log" "$D/cached.log"
mkdir -p "$D/cfg/veldis"
printf 'save = 1\r\n' > "$D/cfg/veldis/VELDIS.CFG"
mkdir "$D/cached.IDX"
run_case cache-is-directory "$D/cached.log" list -e XDG_CONFIG_HOME="$D/cfg"
rmdir "$D/cached.IDX"
printf 'garbage\r\n99 99 99\r\n-5\r\n' > "$D/cached.IDX"
run_case cache-damaged "$D/cached.log" list
printf '%s\r\n00 01 01 00 00\r\n1\r\n0001 00000000 0002 00000100 ' "$D/other.log" > "$D/cached.IDX"
run_case cache-for-another-log "$D/cached.log" list
printf '%s\r\n' "$D/cached.log" > "$D/cached.IDX"
head -c 5000 /dev/zero >> "$D/cached.IDX"
chmod 000 "$D/cached.IDX"
run_case cache-unreadable "$D/cached.log" list
rm -f "$D/cached.IDX"
# A FIFO at the cache's name, a writer waiting on it: never opened.
# (A reader's open wakes the writer before that open returns: a writer still
# asleep in its open after the program ended was never met.)
mkfifo "$D/cached.IDX"
bash -c 'exec 3>"$1"; touch "$1.opened"' _ "$D/cached.IDX" &
fifo_writer=$!
wait_until "the FIFO's writer did not come to wait in its open" sleeps_in "$fifo_writer" "$SYS_OPENAT"
run_case cache-is-fifo "$D/cached.log" list
sleeps_in "$fifo_writer" "$SYS_OPENAT" && [ ! -e "$D/cached.IDX.opened" ] ||
  fail "the FIFO at the cache's name was opened"
exec 4<>"$D/cached.IDX"; exec 4<&-
wait "$fifo_writer"
rm -f "$D/cached.IDX" "$D/cached.IDX.opened"
# Logs named as their own cache, or reached through a link at the cache's
# name, with save = 1: the log is never written over.
cp "$SRC/examples/sample.log" "$D/CONF.IDX"
run_case log-named-as-its-cache "$D/CONF.IDX" list -e XDG_CONFIG_HOME="$D/cfg"
ln -s cached.log "$D/linked.IDX"
run_case log-through-link-named-as-its-cache "$D/linked.IDX" list -e XDG_CONFIG_HOME="$D/cfg"
[ -L "$D/linked.IDX" ] || fail "the link to the log was replaced"

# A pattern of many '*' against long names: answered at once (no file
# matches, so the program ends with 1 and says so).
mkdir -p "$D/longnames"
for c in a b c; do : > "$D/longnames/$(printf "$c%.0s" $(seq 1 250)).txt"; done
start -- "$VELDIS" "$D/longnames/*a*a*a*a*a*a*a*a*.log"
expect_exit 1
[ "$(stderr_text)" = "veldis: no file matches '$D/longnames/*a*a*a*a*a*a*a*a*.log'" ] ||
  fail "many stars: $(stderr_text)"
expect_terminal_restored
echo "ok many-stars-long-names"

# A VELDIS.CFG of 10 000 lines, very long lines and binary bytes.
mkdir -p "$D/bigcfg/veldis"
perl -e 'srand(3); for (1..10000) { print "x" x ($_ % 300), "cursor = 1\r\n" } print map { chr(int(rand(256))) } 1..100000; print "page = 0\r\n" . ("y" x 100000) . "\r\n"' \
  > "$D/bigcfg/veldis/VELDIS.CFG"
run_case big-config "$SRC/examples/sample.log" list -e XDG_CONFIG_HOME="$D/bigcfg"

# TEMP naming a missing directory or a file: the viewer is not started, the
# user is told why, nothing outside is written. A link standing at the shared
# name veldis.$$$ in TEMP is never met: the file lives in a private directory.
mkdir -p "$WORK/bin"
cat > "$WORK/bin/viewer.bat" <<'EOS'
#!/bin/sh
echo "$1" > "$VELDIS_E2E_WORK/viewer-ran"
EOS
chmod +x "$WORK/bin/viewer.bat"
mkdir -p "$D/linkdir"
echo precious > "$D/victim"
ln -s "$D/victim" "$D/linkdir/veldis.\$\$\$"
for temp in "$D/missing-dir" "$D/victim"; do
  rm -f "$WORK/viewer-ran"
  E2E_PATH="$WORK/bin" start -e TEMP="$temp" -- "$VELDIS" "$SRC/examples/sample.log"
  wait_for "$HEADS"
  keys v
  wait_for "何かキーを押して下さい。"
  wait_shown
  notice=$(screen)
  keys x
  wait_for "$HEADS"
  keys q
  expect_exit 0
  expect_terminal_restored
  [ ! -f "$WORK/viewer-ran" ] || fail "the viewer ran with TEMP=$temp"
  [ "$(cat "$D/victim")" = "precious" ] || fail "a file outside was written (TEMP=$temp)"
  echo "$notice" | grep -qF "veldis.XXXXXX" || fail "the notice does not name the directory: $notice"
  echo "ok temp $temp"
done
rm -f "$WORK/viewer-ran"
E2E_PATH="$WORK/bin" start -e TEMP="$D/linkdir" -- "$VELDIS" "$SRC/examples/sample.log"
wait_for "$HEADS"
keys v
wait_file "$WORK/viewer-ran" "the viewer did not run beside a link at veldis.\$\$\$"
wait_for "$HEADS"
keys q
expect_exit 0
case "$(cat "$WORK/viewer-ran")" in "$D/linkdir/veldis."??????"/veldis.\$\$\$") ;; *) fail "viewer got $(cat "$WORK/viewer-ran")" ;; esac
[ "$(cat "$D/victim")" = "precious" ] || fail "the file behind the link was written"
[ -L "$D/linkdir/veldis.\$\$\$" ] || fail "the link was touched"
[ "$(ls "$D/linkdir")" = "veldis.\$\$\$" ] || fail "left in TEMP: $(ls "$D/linkdir")"
echo "ok temp beside a link"

pass
