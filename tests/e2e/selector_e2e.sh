#!/usr/bin/env bash
# The log file selector in a real terminal: a quoted pattern offers the
# matching files in a grid, the highlight shows in reverse video, RETURN opens
# the chosen log; ESC from a single log offers every file of its folder; Q in
# the selector ends the program with exit code 1.
source "$(dirname "$0")/lib.sh" "$@"

LOGS="$WORK/cwd/logs"
mkdir -p "$LOGS/sub.log"
cp "$SRC/examples/sample.log" "$LOGS/a.log"
# b.log: one message whose title tells it apart.
printf '=== <0007> 91/05/12 23:45, PCS00001 (\x8eR\x93c)\r\n\x95W\x91\xe8: Bnoroguda\r\nhonbun\r\n' > "$LOGS/b.log"
cp "$LOGS/b.log" "$LOGS/ログ一覧.log"
cp "$LOGS/b.log" "$LOGS/a-very-long-file-name.log"
printf 'x\r\n' > "$LOGS/notes.txt"
printf 'x\r\n' > "$LOGS/.hidden.log"

# A pattern with a directory part, quoted so the shell leaves it alone.
start -- "$VELDIS" 'logs/*.LOG'
wait_row 3 "a-very-long-f~ a.log          b.log          ログ一覧.log"
expect_row 4 ""
# The highlighted name of row 3: the text drawn in reverse video.
highlighted() {
  screen_styled | sed -n 3p | sed -n 's/.*\x1b\[7m\(\x1b\[[0-9;]*m\)*\([^\x1b]*\)\x1b.*/\2/p' | sed 's/ *$//'
}
highlights() { [ "$(highlighted)" = "$1" ]; }
wait_highlight() {
  poll "$WAIT" highlights "$1" || fail "highlighted [$(highlighted)], expected [$1]: $(screen_styled | sed -n 3p | cat -v)"
}
wait_highlight "a-very-long-f~"
wait_shown
[ "$(screen_styled | sed -n 3p | grep -o $'\e\\[7m' | wc -l)" = 1 ] || fail "more than one name highlighted"
keys Right Right
wait_highlight "b.log"
keys Enter
wait_for "Bnoroguda"
wait_shown
expect_screen_has "Page:1/1"
expect_screen_has " 000007"
keys q
expect_exit 0
expect_terminal_restored

# A pattern that matches nothing: no screen to choose from, exit code 1 and
# one line saying so, the pattern as typed.
start -- "$VELDIS" 'logs/*.none'
expect_exit 1
[ "$(stderr_text)" = "veldis: no file matches 'logs/*.none'" ] || fail "a pattern without files: $(stderr_text)"
expect_terminal_restored

# ESC from a single log: every file of its folder ("*.*"), the hidden one and
# the directory left out; RETURN on a Japanese name opens that log.
start -- "$VELDIS" logs/a.log
wait_for "Page:1/"
keys Escape
wait_row 3 "a-very-long-f~ a.log          b.log          notes.txt      ログ一覧.log"
keys Down Up Right Right Right Right Enter
wait_for "Bnoroguda"
keys Escape
wait_row 3 "a-very-long-f~ a.log          b.log          notes.txt      ログ一覧.log"

# Q leaves the selector, and the program, with exit code 1.
keys q
expect_exit 1
[ -z "$(stderr_text)" ] || fail "a message after leaving the selector: $(stderr_text)"
expect_terminal_restored
pass
