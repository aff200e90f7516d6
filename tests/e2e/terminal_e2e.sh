#!/usr/bin/env bash
# The terminal backend in a real terminal, driven by console_probe (built
# beside the program): wide and narrow characters in their cells,
# placeholders, control bytes kept from the terminal, colours and reverse
# video, the label row, keys as PC-98 key words, one-line scrolling, resizing,
# and the terminal given back however the program ends.
source "$(dirname "$0")/lib.sh" "$@"

PROBE="$(dirname "$VELDIS")/console_probe"
[ -x "$PROBE" ] || fail "console_probe not built beside $VELDIS"

# script NAME: writes the probe script given on stdin (UTF-8) as Shift_JIS.
script() { iconv -f UTF-8 -t CP932 > "$WORK/$1" || fail "iconv failed for $1"; }

# The key row shows the count of keys read: wait_key N waits for the N-th key
# and prints the key word and shift state, "1C0D 0".
KEY_ROW=24
key_shown() {
  local line
  line=$(row "$KEY_ROW")
  [[ "$line" =~ key=([0-9A-F]{4})\ shift=([01])\ n=$1\  || "$line" =~ key=([0-9A-F]{4})\ shift=([01])\ n=$1$ ]]
}
wait_key() {
  poll "$WAIT" key_shown "$1" || fail "key $1 not shown (row $KEY_ROW is [$(row "$KEY_ROW")])"
  echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

probe_pid() {
  local p
  p=$(row "$KEY_ROW" | sed -n 's/.*pid=\([0-9]*\).*/\1/p')
  [ -n "$p" ] || fail "no pid on row $KEY_ROW"
  echo "$p"
}

labels_row() {
  local out="" n
  local -a names=("  Msg" " Name" "  Id " " All " "     " " View" " Edit" "Write" "     " "  Dos")
  [ "${1:-list}" = reader ] && names=(" Base" " Com " "     " "     " "     " " View" " Edit" "Write" "     " "  Dos")
  for n in 1 2 3 4 5 6 7 8 9 10; do out+=$(printf '%2d%s ' "$n" "${names[$((n - 1))]}"); done
  echo "${out% }"
}

# ---------------------------------------------------------------------------
# Text in cells, placeholders, control bytes, colours, labels.
{
  echo "fkeys own"
  echo "labels 0"
  echo "color 7"
  # Four wide characters cover 8 cells: what is printed at column 9 follows them.
  echo "at 1 1"; echo "p 漢字かな"
  echo "at 9 1"; echo "p A"
  echo "at 11 1"; echo "p 全"
  echo "at 13 1"; echo "p B"
  echo "at 1 2"; echo "p ＡＳＡＨＩパソコンＮＥＴ　ログ閲覧ツール"
  echo "at 41 2"; echo "p |end"
  # Forty kanji fill the row exactly; one more at column 80 moves on.
  echo "at 1 3"; echo "p 一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"
  echo "at 79 4"; echo "p x漢"
  # Narrow forms of double-byte characters are padded with a blank.
  echo "at 1 6"; echo "p ●※◆αΩ─┌①"
  echo "at 17 6"; echo "p |"
  echo "at 1 7"; echo "p ｱｲｳｴｵ"
  echo "at 6 7"; echo "p |"
  # Unmapped code, a lead byte before a blank, a lead byte cut at the end:
  # a character cut in half shows as a blank, an unmapped one as '?'.
  echo "at 1 8"; echo "x 41 85 40 42 88 20 43 89"
  # A title change, a screen clear and a cursor home in the text.
  echo "at 1 9"; echo "x 1b 5d 32 3b 70 77 6e 65 64 07 1b 5b 32 4a 1b 5b 48 4f 4b 09 7f"
  # Colours 0 … 15 by letter; reverse video by the attribute word.
  echo "at 1 10"
  for n in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
    echo "color $n"
    printf 'p %s\n' "$(printf "\\x$(printf %x $((65 + n)))")"
  done
  echo "at 1 11"; echo "attr 512"; echo "color 6"; echo "p REV"; echo "attr 0"; echo "color 7"; echo "p norm"
} | script text.txt

start -- "$PROBE" "$WORK/text.txt"
wait_for "pid="
wait_shown
title_before=$(tmx display -p -t e2e '#{pane_title}')
expect_row 1 "漢字かなA 全B"
expect_row 2 "ＡＳＡＨＩパソコンＮＥＴ　ログ閲覧ツール|end"
expect_row 3 "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十"
expect_row 4 "$(printf '%78s' '')x"
expect_row 5 "漢"
expect_row 6 "● ※ ◆ α Ω ─ ┌ ① |"
expect_row 7 "ｱｲｳｴｵ|"
expect_row 8 "A??B  C"
expect_row 9 "?]2;pwned??[2J?[HOK??"
# Nothing of it reached the terminal: the title stays, nothing was cleared.
[ "$(tmx display -p -t e2e '#{pane_title}')" = "$title_before" ] || fail "the pane title changed"
expect_row 10 "ABCDEFGHIJKLMNOP"
expect_row 11 "REVnorm"
expect_row 25 "$(labels_row)"

styled=$(screen_styled)
row10=$(sed -n 10p <<<"$styled")
# The colours as the terminal shows them: 0 black … 7 white, bright where the
# terminal has 16 colours or more; 8 … 15 look like 0 … 7.
codes=(30 94 92 96 91 95 93 97)
for n in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
  letter=$(printf "\\x$(printf %x $((65 + n)))")
  code=${codes[$((n % 8))]}
  [[ "$row10" =~ $'\e'\[${code}m($'\e'\[40m)?$letter ]] || fail "colour $n is not ${code}: $(cat -v <<<"$row10")"
done
row11=$(sed -n 11p <<<"$styled")
[[ "$row11" == *$'\e[7m'*$'\e[93m'*REV* ]] || [[ "$row11" == *$'\e[7m'*REV* ]] || fail "no reverse video: $(cat -v <<<"$row11")"
[[ "$row11" == *$'\e[0m'*norm* ]] || fail "reverse video does not end: $(cat -v <<<"$row11")"
# The label row: numbers plain, labels in reverse, on black.
row25=$(sed -n 25p <<<"$styled")
[[ "$row25" == *' 1'$'\e[7m''  Msg'$'\e[0m'* ]] || fail "label f1: $(cat -v <<<"$row25")"
[[ "$row25" == *'10'$'\e[7m''  Dos'* ]] || fail "label f10: $(cat -v <<<"$row25")"

# ---------------------------------------------------------------------------
# Keys as PC-98 key words.
n=0
check_key() {
  local want=$1
  shift
  keys "$@"
  n=$((n + 1))
  local got
  got=$(wait_key "$n")
  [ "$got" = "$want" ] || fail "key $* gave $got, expected $want"
}
check_key "1C0D 0" Enter
check_key "3420 0" Space
check_key "3600 0" NPage
check_key "3700 0" PPage
check_key "3600 1" S-NPage
check_key "3700 1" S-PPage
# The xterm sequences themselves, whatever the terminfo entry names.
check_key "3600 1" -l $'\e[6;2~'
check_key "3700 1" -l $'\e[5;2~'
check_key "3A00 0" Up
check_key "3D00 0" Down
check_key "3B00 0" Left
check_key "3C00 0" Right
fkey=0x62
for f in 1 2 3 4 5 6 7 8 9 10; do
  check_key "$(printf '%02X00' $((fkey + f - 1))) 0" "F$f"
done
# Letters in either case by their scan codes.
letters="q w e y i a d c v b n m"
scans=(10 11 12 15 17 1D 1F 2B 2C 2D 2E 2F)
k=0
for l in $letters; do
  [ "$l" = q ] && { k=$((k + 1)); continue; }  # Q ends the probe
  check_key "${scans[$k]}$(printf '%02X' "'$l") 0" "$l"
  upper=$(tr a-z A-Z <<<"$l")
  check_key "${scans[$k]}$(printf '%02X' "'$upper") 1" "$upper"
  k=$((k + 1))
done
# Escape alone comes through as it is, with no key after it: it is not held
# as the start of a sequence.
check_key "001B 0" Escape
# An unknown sequence never shows up as Escape.
keys C-Up
n=$((n + 1))
[ "$(wait_key "$n")" = "FF00 0" ] || fail "Ctrl+Up: $(row $KEY_ROW)"
check_key "1C0D 0" Enter

# A resize repaints the screen and is no key.
# (The terminal itself moves rows as it changes size: the rows to wait for are
# ones it would not put there.)
tmx resize-window -t e2e -x 100 -y 30
wait_rows 30 "$(labels_row)" 1 "漢字かなA 全B" 11 "REVnorm" 25 ""
tmx resize-window -t e2e -x 80 -y 12
wait_rows 1 "漢字かなA 全B" 12 "$(labels_row)" 6 "● ※ ◆ α Ω ─ ┌ ① |"
tmx resize-window -t e2e -x 80 -y 25
wait_key "$n" >/dev/null  # the key row is back, and its count did not move
wait_rows 25 "$(labels_row)" 1 "漢字かなA 全B" \
  3 "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十" 10 "ABCDEFGHIJKLMNOP"
check_key "3420 0" Space
wait_shown
expect_row 1 "漢字かなA 全B"
expect_row 6 "● ※ ◆ α Ω ─ ┌ ① |"
expect_row 9 "?]2;pwned??[2J?[HOK??"
expect_row 12 ""
expect_row 25 "$(labels_row)"

# Q ends; the terminal is as it was, the labels gone with the screen.
keys q
expect_exit 0
expect_terminal_restored

# ---------------------------------------------------------------------------
# The reader's one-line step moves the terminal's rows instead of sending the
# screen again.
{
  echo "fkeys own"
  echo "labels 1"
  echo "keyrow 1"
} | script scroll.txt
start -- "$PROBE" "$WORK/scroll.txt"
KEY_ROW=1
wait_for "pid="
wait_row 25 "$(labels_row reader)"
# capture FILE: the bytes the probe sends to the terminal from here on go to
# FILE. captured FILE: once the probe waits for a key again, ends the capture
# and sets CAPTURED to the bytes it sent: those before the mark written after.
capture() {
  : > "$1"
  tmx pipe-pane -t e2e -o "cat >> $(printf %q "$1")"
}
holds_mark() { grep -qaF "$MARK" "$1"; }
captured() {
  wait_shown
  wait_until "the capture in $1 did not get as far as the mark" holds_mark "$1"
  tmx pipe-pane -t e2e
  local at
  at=$(grep -boaF "$MARK" "$1" | head -n 1 | cut -d: -f1)
  CAPTURED=$((at - 4))  # the mark's ESC ] 7 ;
}
keys P
wait_for "page 1 row 23"
wait_shown  # the first page is all shown: none of it comes into the capture
capture "$WORK/page.out"
keys P
wait_for "page 2 row 23"
captured "$WORK/page.out"
page_bytes=$CAPTURED
capture "$WORK/step.out"
keys S
wait_row 23 "step 1 ============================================================"
captured "$WORK/step.out"
step_bytes=$CAPTURED
expect_row 22 "page 2 row 23 $(printf 'z%.0s' $(seq 60))"
expect_row 2 "page 2 row 03 $(printf 'f%.0s' $(seq 60))"
expect_row 24 ""
expect_row 25 "$(labels_row reader)"
[ "$page_bytes" -gt 1000 ] || fail "a page sent only $page_bytes bytes"
[ $((step_bytes * 3)) -lt "$page_bytes" ] || fail "a one-line step sent $step_bytes bytes, a page $page_bytes"
echo "one-line step: $step_bytes bytes to the terminal, a page: $page_bytes"
keys Q
expect_exit 0
expect_terminal_restored

# ---------------------------------------------------------------------------
# The terminal is given back however the program ends, and a message for the
# error stream is written once it is back.
echo "fkeys own" | script plain.txt
KEY_ROW=24

start -- "$PROBE" "$WORK/plain.txt"
wait_for "pid="
keys F
wait_key 1 >/dev/null
[ -z "$(stderr_text)" ] || fail "the message was written while the screen was shown"
keys Q
expect_exit 0
expect_terminal_restored
[ "$(stderr_text)" = "メモリが足りません" ] || fail "deferred message: $(stderr_text)"

start -- "$PROBE" "$WORK/plain.txt"
wait_for "pid="
keys X
expect_exit 3
expect_terminal_restored
[ "$(stderr_text)" = "メモリが足りません" ] || fail "message before exit: $(stderr_text)"

for sig in TERM HUP; do
  start -- "$PROBE" "$WORK/plain.txt"
  wait_for "pid="
  kill -s "$sig" "$(probe_pid)"
  code=$(( 128 + $(kill -l "$sig") ))
  expect_exit "$code"
  expect_terminal_restored
done

# Ctrl-C: the program dies of SIGINT as the shell expects; the wrapper's trap
# lets the test's own shell go on to note the terminal's state.
start -- bash -c 'trap : INT; "$@"' probe "$PROBE" "$WORK/plain.txt"
wait_for "pid="
keys C-c
expect_exit 130
expect_terminal_restored

# A crash.
start -- "$PROBE" "$WORK/plain.txt"
wait_for "pid="
keys K
expect_exit 139
expect_terminal_restored

# The smallest terminal there is room in: 4 text rows and the label row.
start -r 5 -c 80 -- "$PROBE" "$WORK/plain.txt"
KEY_ROW=4
wait_for "pid="
wait_row 5 "$(labels_row | sed 's/  Msg/     /; s/ Name/     /; s/  Id /     /; s/ All /     /')"
keys Q
expect_exit 0

# The program refuses a terminal smaller than 80 x 5 before touching it.
for size in "4 80" "24 79"; do
  set -- $size
  start -r "$1" -c "$2" -- "$VELDIS" "$SRC/examples/sample.log"
  expect_exit 1
  stderr_text | grep -qF "at least 80 x 5" || fail "small terminal ($size): $(stderr_text)"
  expect_terminal_restored
done

# A terminal that cannot place the cursor is refused the same way.
start -r 25 -c 80 -e TERM=dumb -- "$VELDIS" "$SRC/examples/sample.log"
expect_exit 1
stderr_text | grep -qF "the terminal cannot be used (TERM=dumb)" || fail "TERM=dumb: $(stderr_text)"

pass
