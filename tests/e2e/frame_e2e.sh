#!/usr/bin/env bash
# The program frame in a real terminal: usage, fatal messages, refusal of a
# small terminal, a relative path, the label row, and the terminal given back
# however the program ends (Q, a fatal message, SIGINT, SIGTERM, SIGHUP).
source "$(dirname "$0")/lib.sh" "$@"

# The process id of the program running in the pane.
program_pid() {
  local shell_pid
  shell_pid=$(tmx display -p -t e2e '#{pane_pid}')
  ps -o pid= --ppid "$shell_pid" | awk 'NR == 1 { print $1 }'
}

LABELS='6 View  7 Edit  8Write  9      10  Dos'

# No argument: the banner and the usage line, readable after the end, exit 1.
start -- "$VELDIS"
expect_exit 1
[ "$(stderr_text)" = "VELDIS Version 1.00 by FENWO
Usage : veldis [filename]" ] || fail "usage text: $(stderr_text)"
expect_terminal_restored

# A missing file.
start -- "$VELDIS" missing.log
expect_exit 1
[ "$(stderr_text)" = "VELDIS Version 1.00 by FENWO
File does not exist." ] || fail "missing file text: $(stderr_text)"
expect_terminal_restored

# A directory is refused the same way, without a hang; so is a FIFO.
mkdir -p "$WORK/cwd/adir"
start -- "$VELDIS" adir
expect_exit 1
stderr_text | grep -qF "File does not exist." || fail "directory not refused: $(stderr_text)"
mkfifo "$WORK/cwd/fifo.log"
start -- "$VELDIS" fifo.log
expect_exit 1
stderr_text | grep -qF "File does not exist." || fail "FIFO not refused: $(stderr_text)"
expect_terminal_restored

# A log without header lines: the message in the locale's characters.
printf 'just text\r\n' > "$WORK/cwd/empty.log"
start -- "$VELDIS" empty.log
expect_exit 1
stderr_text | grep -qF "このファイルには読み込み可能なログが含まれていません。" || fail "no-log text: $(stderr_text)"
expect_terminal_restored

# A terminal below 80 x 5 is refused before the screen is touched.
start -r 24 -c 79 -- "$VELDIS" "$SRC/examples/sample.log"
expect_exit 1
stderr_text | grep -qF "at least 80 x 5" || fail "small terminal: $(stderr_text)"
start -r 4 -c 80 -- "$VELDIS" "$SRC/examples/sample.log"
expect_exit 1
stderr_text | grep -qF "at least 80 x 5" || fail "small terminal (4 rows): $(stderr_text)"
ROWS=25 COLS=80

# --help and --version (-h, -V) end at once with 0.
for option in --version -V --help -h; do
  start -- "$VELDIS" "$option"
  expect_exit 0
  [ -z "$(stderr_text)" ] || fail "$option: $(stderr_text)"
done
wait_for "TERM, LANG, LC_ALL, LC_CTYPE"

# A wrong option ends with 2 before the terminal is taken: two lines on the
# error stream.
for option in --bogus -x - "--help=x"; do
  start -- "$VELDIS" "$option" sample.log
  expect_exit 2
  case "$option" in
    -x) first="veldis: invalid option -- 'x'" ;;
    -) first="veldis: a log cannot be read from standard input ('-'); a file named '-' opens as ./-" ;;
    *) first="veldis: unrecognized option '$option'" ;;
  esac
  [ "$(stderr_text)" = "$first
Try 'veldis --help'." ] || fail "$option: $(stderr_text)"
  expect_terminal_restored
done

# A log that cannot be opened though it is there: the message of a missing
# file, then its name and the reason. A pattern that matches nothing says so.
start -- "$VELDIS" adir
expect_exit 1
[ "$(stderr_text)" = "VELDIS Version 1.00 by FENWO
File does not exist.
veldis: adir: Is a directory" ] || fail "directory text: $(stderr_text)"
start -- "$VELDIS" 'jp/*.txt'
expect_exit 1
[ "$(stderr_text)" = "veldis: no file matches 'jp/*.txt'" ] || fail "no match: $(stderr_text)"
expect_terminal_restored

# A relative path with a directory part is taken from the start directory:
# the log opens, its labels show on the bottom row, and Q ends with 0.
mkdir -p "$WORK/cwd/logs"
cp "$SRC/examples/sample.log" "$WORK/cwd/logs/sample.log"
start -- "$VELDIS" logs/sample.log
wait_for "$LABELS"
[ "$(row 25 | grep -cF "$LABELS")" = 1 ] || fail "labels not on the bottom row: [$(row 25)]"
quit_with_q
expect_exit 0
expect_terminal_restored
[ -z "$(stderr_text)" ] || fail "unexpected messages: $(stderr_text)"

# After --, a log whose name begins with '-'.
cp "$SRC/examples/sample.log" "$WORK/cwd/-x.log"
start -- "$VELDIS" -- -x.log
wait_for "$LABELS"
quit_with_q
expect_exit 0
expect_terminal_restored
[ -z "$(stderr_text)" ] || fail "unexpected messages: $(stderr_text)"

# Ctrl-C (SIGINT), SIGTERM and SIGHUP give the terminal back too, and the
# program ends as the signal says. The signal goes to the program alone: a
# Ctrl-C typed in the pane would reach the shell that notes the exit code too.
for signal in INT TERM HUP; do
  start -- "$VELDIS" logs/sample.log
  wait_for "$LABELS"
  pid=$(program_pid)
  [ -n "$pid" ] || fail "no program process"
  kill -s "$signal" "$pid"
  code=$(wait_exit)
  [ "$code" = $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal: exit code $code"
  expect_terminal_restored
done

pass
