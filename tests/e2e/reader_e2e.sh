#!/usr/bin/env bash
# Reading messages in a real terminal: the text screen and the reader's label
# row, paging and line-by-line scrolling, a comment to its base note and back
# with ESC, a missing base note's notice, LEFT/RIGHT through the list, and
# RETURN back to the list on the message read last; then the sample log.
source "$(dirname "$0")/lib.sh" "$@"

# wait_mark N: polls until the list shows its cursor mark (column 24) on row N
# and on no other row.
mark_rows() { screen | grep -nF "●" | cut -d: -f1 | tr '\n' ' '; }
mark_only_on() { [ "$(mark_rows)" = "$1 " ]; }
wait_mark() { poll "$WAIT" mark_only_on "$1" || fail "cursor mark on rows [$(mark_rows)], expected on row $1"; }

# labels_have TEXT…: polls until the function-key label row (the terminal's
# last) names each.
label_row_names() {
  local t
  for t in "$@"; do row_has "$ROWS" "$t" || return 1; done
}
labels_have() { poll "$WAIT" label_row_names "$@" || fail "label row [$(row "$ROWS")] lacks one of: $*"; }

# A fixture log of our own, Shift_JIS with CR LF line ends:
#   0001 a base note of 40 lines (header, title, 38 body lines "本文 1" …)
#   0002 a comment to 0001
#   0003 a comment to 0099, which is not in the log
#   0004 a base note
LOG="$WORK/cwd/reader.log"
{
  echo "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)"
  echo "標題: 長い発言"
  for i in $(seq 1 38); do echo "本文 $i"; done
  echo "=== <0002> 91/05/13 08:10, PCS00002 (鈴木花子)"
  echo " -> <0001> 91/05/12 23:45, PCS00001 (山田太郎)"
  echo "標題: Re: 長い発言"
  echo "読みました。"
  echo ""
  echo "=== <0003> 91/05/13 09:00, PCS00003 (佐藤次郎)"
  echo " -> <0099> 91/04/01 10:00, PCS00009 (誰か)"
  echo "標題: Re: 昔の話"
  echo "別のログの発言へのコメントです。"
  echo ""
  echo "=== <0004> 91/05/14 20:00, PCS00004 (田中一郎)"
  echo "標題: 四番目"
  echo "最後の発言です。"
  echo ""
} | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' > "$LOG"

start -- "$VELDIS" reader.log
wait_for "Page:1/1"
keys Enter

# The first screen: lines 0 … 22 on rows 1 … 23, row 24 blank, the reader's labels.
wait_rows 1 "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)" 2 "標題: 長い発言" 23 "本文 21" 24 ""
labels_have "Base" "Com"
# The text in txt_color, white by default.
screen_styled | sed -n 1p | grep -qE $'\e\\[(97|37)m' || fail "text colour: $(screen_styled | sed -n 1p | cat -v)"

# SPACE pages on: line 23 on row 1; the line before the sentinel (本文 38) is not drawn.
keys Space
wait_rows 1 "本文 22" 15 "本文 36" 16 "本文 37" 17 "" 23 ""
# UP scrolls back one line; DOWN then does nothing, as the screen already
# reaches the end of the message.
keys Up
wait_rows 1 "本文 21" 2 "本文 22" 17 "本文 37" 18 ""
keys Down Up
wait_rows 1 "本文 20" 18 "本文 37" 19 ""
# ROLL DOWN pages back to line 0.
keys PPage
wait_rows 1 "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)" 23 "本文 21"
# DOWN on the first screen: the text moves up one row; the label row stays.
keys Down
wait_rows 1 "標題: 長い発言" 22 "本文 21" 23 "本文 22" 24 ""
labels_have "Base" "Com"
keys Down Down
wait_rows 1 "本文 2" 23 "本文 24" 24 ""
keys Up Up Up
wait_rows 1 "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)" 2 "標題: 長い発言" 23 "本文 21" 24 ""
# SHIFT+PageDown glides to the end: line 39 (本文 38), before the sentinel, on
# row 23; SHIFT+PageUp glides back to line 0.
keys S-NPage
wait_rows 1 "本文 16" 23 "本文 38" 24 ""
keys S-PPage
wait_rows 1 "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)" 23 "本文 21" 24 ""
# ESC with one message in the history: back to the list, the cursor where it was.
keys Escape
wait_mark 3

# The comment, its base note with f·1, and back with ESC.
keys Down Enter
wait_rows 1 "=== <0002> 91/05/13 08:10, PCS00002 (鈴木花子)" 2 " -> <0001> 91/05/12 23:45, PCS00001 (山田太郎)" 4 "読みました。"
keys F1
wait_rows 1 "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)" 23 "本文 21"
keys Escape
wait_rows 1 "=== <0002> 91/05/13 08:10, PCS00002 (鈴木花子)" 4 "読みました。" 5 ""
# B is f·1 too; RETURN then leaves the reader with the list cursor on the base note.
keys b
wait_rows 1 "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)" 23 "本文 21"
keys Enter
wait_mark 3

# A missing base note: the notice, a key, and the comment drawn again.
keys Down Down Enter
wait_rows 1 "=== <0003> 91/05/13 09:00, PCS00003 (佐藤次郎)" 4 "別のログの発言へのコメントです。"
keys F1
wait_rows 1 "" 10 "                         ベースノートが見つかりません。" \
  13 "                           何かキーを押して下さい。"
keys Space
wait_rows 1 "=== <0003> 91/05/13 09:00, PCS00003 (佐藤次郎)" 4 "別のログの発言へのコメントです。" 10 ""

# LEFT opens the next entry of the list, RIGHT the previous; RETURN lands on it.
keys Left
wait_rows 1 "=== <0004> 91/05/14 20:00, PCS00004 (田中一郎)" 3 "最後の発言です。"
keys Left Right Right
wait_rows 1 "=== <0002> 91/05/13 08:10, PCS00002 (鈴木花子)" 4 "読みました。"
keys Enter
wait_mark 4

keys q
expect_exit 0
expect_terminal_restored

# The sample log, when it is in the tree: its first message, then a comment
# whose base note the log does not hold, and a comment followed to its base
# note and back. The entries are found from the log itself, among the first
# page's: the list position, number and comment marker (in the two lines after
# the header line) of each message.
SAMPLE="$SRC/examples/sample.log"
if [ -f "$SAMPLE" ]; then
  cp "$SAMPLE" "$WORK/cwd/sample.log"
  read -r MISSING FOLLOWED BASE < <(iconv -f CP932 -t UTF-8 "$SAMPLE" | tr -d '\r' | awk '
    /^=/ && /= </ { i = n++; num[i] = substr($0, 6, 4) + 0; after = 0; next }
    n > 0 && ++after <= 2 && index($0, " -> <") { marker[i] = substr($0, 6, 4) + 0 }
    END {
      for (k = 0; k < n; k++) at[num[k]] = k
      missing = followed = base = -1
      for (k = 0; k < n && k < 22; k++) {
        if (!(k in marker)) continue
        if (!(marker[k] in at)) { if (missing < 0) missing = k }
        else if (followed < 0) { followed = k; base = at[marker[k]] }
      }
      print missing, followed, base
    }')
  header_of() { printf '=== <%04d>' "$(iconv -f CP932 -t UTF-8 "$SAMPLE" | tr -d '\r' |
    awk -v want="$1" '/^=/ && /= </ { if (n++ == want) { print substr($0, 6, 4) + 0; exit } }')"; }
  row1_begins() { [ "$(row 1 | cut -c 1-10)" = "$1" ]; }
  row1_is() { poll "$WAIT" row1_begins "$1" || fail "row 1 does not begin with $1"; }
  downs() { local k; for ((k = 0; k < $1; k++)); do keys Down; done; }

  start -- "$VELDIS" sample.log
  wait_for "Page:1/"
  keys Enter
  row1_is "$(header_of 0)"
  keys Escape
  wait_mark 3
  if [ "$MISSING" -ge 0 ]; then
    downs "$MISSING"
    keys Enter
    row1_is "$(header_of "$MISSING")"
    keys F1
    wait_rows 1 "" 10 "                         ベースノートが見つかりません。"
    keys Enter
    row1_is "$(header_of "$MISSING")"
    keys Escape
    wait_mark $((MISSING + 3))
    for ((k = 0; k < MISSING; k++)); do keys Up; done
    wait_mark 3
  fi
  if [ "$FOLLOWED" -ge 0 ]; then
    downs "$FOLLOWED"
    keys Enter
    row1_is "$(header_of "$FOLLOWED")"
    keys F1
    row1_is "$(header_of "$BASE")"
    keys Escape
    row1_is "$(header_of "$FOLLOWED")"
    keys F1
    row1_is "$(header_of "$BASE")"
    # RETURN: the list on the base note's page, the cursor on its row.
    keys Enter
    wait_for "Page:$((BASE / 22 + 1))/"
    wait_mark $((BASE % 22 + 3))
  fi
  [ "$MISSING" -ge 0 ] && [ "$FOLLOWED" -ge 0 ] || fail "the sample lacks the comments looked for ($MISSING $FOLLOWED)"
  keys q
  expect_exit 0
fi

pass
