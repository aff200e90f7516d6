#!/usr/bin/env bash
# The message list in a real 80 x 25 terminal: the list screen of the sample
# log with its label row, colours by entry kind and the cursor mark, page
# turns, the number/date and name/ID toggles, cursor moves, a long author
# text that must neither wrap nor scroll, Q and ESC with their exit codes.
source "$(dirname "$0")/lib.sh" "$@"

SAMPLE="$SRC/examples/sample.log"
[ -f "$SAMPLE" ] || fail "no sample log at $SAMPLE"
cp "$SAMPLE" "$WORK/cwd/sample.log"

# Message numbers of the sample in log order, and its page count at 22 entries a page.
mapfile -t NUMBERS < <(LC_ALL=C grep -a '^=.*= <' "$SAMPLE" | LC_ALL=C sed 's/^.....\([0-9]*\).*/\1/')
COUNT=${#NUMBERS[@]}
PAGES=$(((COUNT - 1) / 22 + 1))
[ "$PAGES" -ge 2 ] || fail "the sample has too few messages for a page turn: $COUNT"
entry_prefix() { printf ' %06d' "$((10#${NUMBERS[$1]}))"; }

heads() { printf '%-66s%s' "$1" "$2"; }
# wait_heads HEADS COUNTER: the list with these heads, drawn whole.
wait_heads() {
  wait_row 1 "$(heads "$1" "$2")"
  wait_shown
}
RULE="-------- --------------  ------------------------------------------------------"

start -- "$VELDIS" sample.log
wait_heads "Number   Author          Title" "Page:1/$PAGES"
expect_row 2 "$RULE"
expect_row 3 " 000101  山田太郎      ● ９６００ｂｐｓのモデムを買いました"
expect_row 4 " 000102  小林恵子        Re: 通信ソフトの漢字コード設定"
expect_row 9 " 000107  にしむら        ※ 著者が消去しました"
# A header block closed by a header-end line before any title: an empty title.
expect_row 13 " 000111  森下＠シスオペ"
# An author text of 18 bytes: the title moves right, the line is cut at the
# right edge and the next entry stays on its own row.
expect_row 11 " 000109  ﾓﾃﾞﾑ大好き＠さとう  ＡＴＯＫとＶＪＥ、どちらが使いやすい？"
expect_row 12 " 000110  小林恵子        Re: ＡＴＯＫとＶＪＥ、どちらが使いやすい？"
[ "$(row 24 | cut -c1-7)" = "$(entry_prefix 21)" ] || fail "row 24: $(row 24)"
labels=$(row 25)
for label in "1  Msg" "2 Name" "3  Id" "4 All" "6 View" "7 Edit" "8Write" "10  Dos"; do
  case "$labels" in *"$label"*) ;; *) fail "label row lacks '$label': $labels" ;; esac
done

# Colours: the heads white, the counter magenta, base notes white, comments
# cyan, deleted entries red, the cursor mark yellow (the bright eight colours).
styled() { screen_styled | sed -n "${1}p"; }
# fg_before ROW TEXT: the foreground colour code in force where TEXT first
# stands on the row: the last 3x/9x code set before it, on this row or above
# (the capture sets a style only where it changes).
fg_before() {
  local line before above
  line=$(styled "$1")
  before=${line%%"$2"*}
  [ "$before" != "$line" ] || { echo "none"; return; }
  above=$(screen_styled | head -n $(($1 - 1)))
  printf '%s%s' "$above" "$before" | grep -oE $'\033\\[[0-9;]*m' | grep -oE '[0-9;]+' | tr ';' '\n' |
    grep -E '^(3[0-7]|9[0-7])$' | tail -1
}
expect_fg() {
  local got
  got=$(fg_before "$1" "$2")
  [ "$got" = "$3" ] || fail "colour of '$2' on row $1 is $got, expected $3: $(styled "$1" | cat -v)"
}
expect_fg 1 "Page:1/$PAGES" 95
expect_fg 1 "Number" 97
expect_fg 2 "--------" 97
expect_fg 3 "●" 93
expect_fg 3 "９６００" 97
expect_fg 4 " 000102" 96
expect_fg 9 " 000107" 91

# DOWN moves the mark; a full-width blank covers it on the rows it left.
keys Down Down
wait_row 5 " 000103  鈴木一郎      ● Re: ９６００ｂｐｓのモデムを買いました"
wait_shown
expect_row 3 " 000101  山田太郎      　９６００ｂｐｓのモデムを買いました"
expect_row 4 " 000102  小林恵子      　Re: 通信ソフトの漢字コード設定"

# ROLL UP (PageDown) turns to the next page, ROLL DOWN (PageUp) back; the
# cursor keeps its row on a full page.
keys NPage
wait_heads "Number   Author          Title" "Page:2/$PAGES"
[ "$(row 3 | cut -c1-7)" = "$(entry_prefix 22)" ] || fail "page 2 row 3: $(row 3)"
row 5 | grep -qF "●" || fail "cursor not on row 5 of page 2"
keys PPage
wait_heads "Number   Author          Title" "Page:1/$PAGES"
expect_row 3 " 000101  山田太郎        ９６００ｂｐｓのモデムを買いました"
# To the last page: the cursor moves up onto its last entry when the page is short.
for _ in $(seq 2 "$PAGES"); do keys NPage; done
wait_heads "Number   Author          Title" "Page:$PAGES/$PAGES"
LAST_ON_PAGE=$(((COUNT - 1) % 22))
[ "$(row 3 | cut -c1-7)" = "$(entry_prefix $(((PAGES - 1) * 22)))" ] || fail "last page row 3: $(row 3)"
[ "$(row $((LAST_ON_PAGE + 4)))" = "" ] || fail "row after the last entry: $(row $((LAST_ON_PAGE + 4)))"
if [ "$LAST_ON_PAGE" -lt 2 ]; then
  row $((LAST_ON_PAGE + 3)) | grep -qF "●" || fail "cursor not on the last entry"
fi
# ROLL UP on the last page changes nothing (f·1 after it shows that it was
# read); RIGHT and LEFT turn pages as well.
keys NPage F1
wait_heads "Date     Author          Title" "Page:$PAGES/$PAGES"
keys F1
wait_heads "Number   Author          Title" "Page:$PAGES/$PAGES"
keys Right
wait_heads "Number   Author          Title" "Page:$((PAGES - 1))/$PAGES"
keys Left
wait_heads "Number   Author          Title" "Page:$PAGES/$PAGES"
for _ in $(seq 2 "$PAGES"); do keys PPage; done
wait_heads "Number   Author          Title" "Page:1/$PAGES"
keys Up Up Up
wait_row 3 " 000101  山田太郎      ● ９６００ｂｐｓのモデムを買いました"

# f·1 shows dates, f·2 IDs; the date of 0120 comes from the line after its header line.
keys F1
wait_heads "Date     Author          Title" "Page:1/$PAGES"
expect_row 3 "91/06/01 山田太郎      ● ９６００ｂｐｓのモデムを買いました"
keys F2
wait_row 3 "91/06/01 PCS02111      ● ９６００ｂｐｓのモデムを買いました"
wait_shown
expect_row 4 "91/06/01 PCS04502        Re: 通信ソフトの漢字コード設定"
date_120=$(iconv -f CP932 -t UTF-8 "$SAMPLE" | tr -d '\r' | grep -A1 '^=== <0120>' | sed -n 2p | cut -c2-9)
row 22 | grep -q "^$date_120 PCS00010" || fail "date of 0120 not from its next line [$date_120]: $(row 22)"
# M and N toggle back.
keys m n
wait_heads "Number   Author          Title" "Page:1/$PAGES"
expect_row 3 " 000101  山田太郎      ● ９６００ｂｐｓのモデムを買いました"

# Q ends the program with 0 and gives the terminal back.
keys q
expect_exit 0
expect_terminal_restored

# ESC leaves a single log for the selector of "*.*"; leaving that with ESC
# ends the program with 1.
start -- "$VELDIS" sample.log
wait_for "Page:1/$PAGES"
keys Escape
wait_row 3 "sample.log"
keys Escape
expect_exit 1
expect_terminal_restored

# Colours from the settings file, and an author text of 19 bytes with a long
# title on the last row of a full page: the line is cut at column 80, the
# screen neither wraps nor scrolls, the label row stays.
mkdir -p "$WORK/home/.config/veldis"
printf 'bas_color = 2\r\nres_color = 6\r\ndel_color = 1\r\ncsr_color = 4\r\n' > "$WORK/home/.config/veldis/VELDIS.CFG"
LONG="$WORK/cwd/long.log"
{
  for i in $(seq 1 21); do
    printf '=== <%04d> 91/05/12 23:45, PCS%05d (投稿者%d)\n' "$i" "$i" "$i"
    [ "$i" = 2 ] && echo " -> <0001> 91/05/12 23:45, PCS00001 (投稿者1)"
    if [ "$i" = 3 ]; then echo "※著者が消去しました"; else echo "標題: 題名$i"; fi
    echo "本文"
  done
  echo "=== <0022> 91/05/13 10:00, PCS00022 (ABCDEFGHIJKLMNOPQRS)"
  echo "標題: あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほ"
  echo "本文"
} | iconv -f UTF-8 -t CP932 | sed 's/$/\r/' > "$LONG"
start -- "$VELDIS" long.log
wait_heads "Number   Author          Title" "Page:1/1"
expect_row 24 " 000022  ABCDEFGHIJKLMNOPQRS  あいうえおかきくけこさしすせそたちつてとなにぬねの"
expect_row 23 " 000021  投稿者21        題名21"
expect_row 2 "$RULE"
row 25 | grep -qF "1  Msg" || fail "label row: $(row 25)"
expect_fg 3 "●" 91
expect_fg 3 " 000001" 92
expect_fg 3 "題名1" 92
expect_fg 4 " 000002" 93
expect_fg 5 " 000003" 94
expect_fg 5 "著者" 94
# The mark on the last row does not scroll the screen either.
for _ in $(seq 1 21); do keys Down; done
# The mark at column 24 covers part of the long author text.
wait_row 24 " 000022  ABCDEFGHIJKLMN● QRS  あいうえおかきくけこさしすせそたちつてとなにぬねの"
wait_shown
expect_row 1 "$(heads "Number   Author          Title" "Page:1/1")"
expect_row 23 " 000021  投稿者21      　題名21"
keys q
expect_exit 0

pass
