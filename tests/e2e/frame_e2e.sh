#!/usr/bin/env bash
# The program frame in a real terminal: usage, fatal messages, refusal of a
# small terminal, the progress screen and the label row, giving the terminal back.
source "$(dirname "$0")/lib.sh" "$@"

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

# A directory is refused the same way, without a hang.
mkdir -p "$WORK/cwd/adir"
start -- "$VELDIS" adir
expect_exit 1
stderr_text | grep -qF "File does not exist." || fail "directory not refused: $(stderr_text)"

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

# --help and --version end at once with 0.
start -- "$VELDIS" --version
expect_exit 0
start -- "$VELDIS" --help
expect_exit 0

pass
