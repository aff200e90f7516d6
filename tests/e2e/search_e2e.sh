#!/usr/bin/env bash
# The search in a real UTF-8 terminal on the sample log: "/" opens the prompt
# on the bottom row, a Japanese text typed there is searched in Shift_JIS, the
# list narrows to the messages holding it, the reader opens at the first
# match shown in reverse video, and A brings the whole list back.
source "$(dirname "$0")/lib.sh" "$@"

cp "$SRC/examples/sample.log" "$WORK/cwd/sample.log"
TOTAL=$(grep -ac '^=== <' "$WORK/cwd/sample.log")

shown_count() { screen | sed -n "3,$((ROWS - 1))p" | grep -c '^ [0-9-]\{6\}'; }

start -- "$VELDIS" sample.log
wait_for "Page:1/"
wait_shown
expect_row "$ROWS" " 1  Msg  2 Name  3  Id   4 All   5       6 View  7 Edit  8Write  9      10  Dos"

keys /
wait_row "$ROWS" "/"
keys -l "ﾓﾃﾞﾑ"
wait_row "$ROWS" "/ﾓﾃﾞﾑ"
# A character that Shift_JIS has no form for is refused.
keys -l "😀"
keys BSpace BSpace
wait_row "$ROWS" "/ﾓﾃ"
keys -l "ﾞﾑ"
wait_row "$ROWS" "/ﾓﾃﾞﾑ"
keys Enter
wait_for "Page:1/1"
wait_row "$ROWS" " 1  Msg  2 Name  3  Id   4 All   5       6 View  7 Edit  8Write  9      10  Dos"
wait_shown
COUNT=$(shown_count)
[ "$COUNT" -ge 2 ] && [ "$COUNT" -lt "$TOTAL" ] || fail "the narrowed list holds $COUNT of $TOTAL messages"
expect_screen_has "モデムを買いました"

# The reader opens at the first line holding the text, the match in reverse video.
keys Enter
wait_gone "Page:1/1"
wait_shown
row 1 | grep -qF "モデム" || fail "the first row holds no match: $(row 1)"
screen_styled | head -1 | grep -q $'\e\\[7m[^\e]*モデム' || fail "the match is not in reverse video"

# Back in the list, A: the whole list again.
keys Enter
wait_for "Page:1/1"
keys a
wait_gone "Page:1/1"
wait_shown
expect_screen_has "Page:1/"
[ "$(shown_count)" -gt "$COUNT" ] || fail "A did not bring the whole list back"

# A text that no message holds: the notice, then the list as it was.
keys / 
keys -l "存在しない語"
keys Enter
wait_for "「存在しない語」が見つかりません。"
keys x
wait_for "Page:1/"

quit_with_q
expect_exit 0
pass
