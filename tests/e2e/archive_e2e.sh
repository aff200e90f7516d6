#!/usr/bin/env bash
# "/" in the log chooser in a real UTF-8 terminal: the text typed at the
# prompt is searched in every log offered, the results screen lists the
# matching messages with their logs, RETURN opens a result's log narrowed to
# the text, ESC there comes back to the results with the cursor where it
# was, ESC on the results gives the chooser, and a text found nowhere gives
# the not-found notice, then the chooser. The chooser comes back as it was
# when "/" was typed: its highlight on the same name.
source "$(dirname "$0")/lib.sh" "$@"

LOGS="$WORK/cwd/logs"
mkdir -p "$LOGS"
sjis() { iconv -f UTF-8 -t CP932 | sed 's/$/\r/'; }
message() { printf '=== <%04d> 91/05/12 23:45, PCS0000%d (Author%d)\n標題: %s\n\n%s\n\n' "$1" "$2" "$2" "$3" "$4"; }
{ message 1 1 Hello "こんにちは"; message 2 2 Shopping "モデムを買いました"; } | sjis > "$LOGS/a.log"
message 3 3 Other "なにもなし" | sjis > "$LOGS/b.log"
{ message 4 4 Before "まえおき"; message 5 4 "ﾓﾃﾞﾑ talk" "はやい"; message 6 1 Else "ちがう";
  message 7 2 More "うちのモデムも"; } | sjis > "$LOGS/c.log"

# The highlighted name of row 3: the text drawn in reverse video, up to the
# next change of colours or the row's end.
highlighted() {
  screen_styled | sed -n 3p | sed -n 's/.*\x1b\[7m\(\x1b\[[0-9;]*m\)*\([^\x1b]*\).*/\2/p' | sed 's/ *$//'
}
highlights() { [ "$(highlighted)" = "$1" ]; }
wait_highlight() {
  poll "$WAIT" highlights "$1" || fail "highlighted [$(highlighted)], expected [$1]: $(screen_styled | sed -n 3p | cat -v)"
}

start -- "$VELDIS" 'logs/*.log'
wait_row 3 "a.log          b.log          c.log"
wait_shown
keys Right Right
wait_highlight "c.log"
keys /
wait_row "$ROWS" "/"
keys -l "モデム"
wait_row "$ROWS" "/モデム"
keys Enter
wait_for "3 found in 2 logs"
expect_row 1 "Log          Number  Author          Title   3 found in 2 logs  Page:1/1"
expect_row 3 "a.log        000002  Author2       ● Shopping"
expect_row 4 "c.log        000005  Author4         ﾓﾃﾞﾑ talk"
expect_row 5 "c.log        000007  Author2         More"

# The third result: c.log's list narrowed to 5 and 7, the cursor on 7.
keys Down Down
wait_row 5 "c.log        000007  Author2       ● More"
keys Enter
wait_for "Page:1/1"
wait_shown
expect_row 3 " 000005  Author4         ﾓﾃﾞﾑ talk"
expect_row 4 " 000007  Author2       ● More"
expect_row 5 ""

# ESC: the results, the cursor on the same row; ESC again: the chooser.
keys Escape
wait_for "3 found in 2 logs"
wait_row 5 "c.log        000007  Author2       ● More"
expect_row 3 "a.log        000002  Author2         Shopping"
keys Escape
wait_row 3 "a.log          b.log          c.log"
expect_screen_lacks "found in"
wait_highlight "c.log"

# A text no log holds: the notice, then the chooser.
wait_shown
keys /
wait_row "$ROWS" "/"
keys -l "存在しない"
keys Enter
wait_for "見つかりません"
wait_shown
keys Space
wait_gone "見つかりません"
wait_row 3 "a.log          b.log          c.log"
wait_highlight "c.log"

keys q
expect_exit 1
expect_terminal_restored
pass
