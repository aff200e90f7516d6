#!/usr/bin/env bash
# Every terminal size, at any moment, in a real terminal: the list, the reader
# and the selector laid out again as the window changes size, the terminal too
# small for any screen and grown back, a double-byte character cut at a
# field's end shown as a blank, and the hint at the end in a locale that
# cannot show Japanese.
source "$(dirname "$0")/lib.sh" "$@"

HEADS="Number   Author          Title"
heads() { printf '%-66s%s' "$HEADS" "$1"; }
mark_row() { printf ' %06d  山田太郎      ● 題名%d' "$1" "$1"; }
# wait_labels N TEXT: polls until the label row, row N, holds TEXT.
wait_labels() { wait_until "no label row [$2] on row $1" row_has "$1" "$2"; }

# 60 messages numbered 1 … 60; message 2's title is 27 kanji, 54 bytes, so
# the list keeps 53 of them and cuts the last kanji in half. Message 5 is 60
# lines long.
{
  for n in $(seq 1 60); do
    printf '=== <%04d> 91/05/12 23:45, PCS00001 (山田太郎)\n' "$n"
    if [ "$n" = 2 ]; then
      printf '標題: 一二三四五六七八九十一二三四五六七八九十一二三四五六七\n'
    else
      printf '標題: 題名%d\n' "$n"
    fi
    if [ "$n" = 5 ]; then
      for l in $(seq 1 58); do printf 'line %d\n' "$l"; done
    else
      printf 'body %d\n' "$n"
    fi
  done
} | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 > "$WORK/cwd/sizes.log" || fail "cannot make the fixture"


# ---------------------------------------------------------------------------
# A title cut inside a double-byte character ends in a blank, not '?'.
start -- "$VELDIS" sizes.log
wait_for "$HEADS"
wait_row 4 " 000002  山田太郎        一二三四五六七八九十一二三四五六七八九十一二三四五六"
row 4 | grep -qF '?' && fail "a cut character shows as '?': $(row 4)"

# ---------------------------------------------------------------------------
# Too small: one line says so; keys other than Q do nothing; grown back, the
# list is as it was.
keys Down Down
wait_for "000003  山田太郎      ●"
tmx resize-window -t e2e -x 60 -y 25
wait_rows 1 "Terminal too small: at least 80 x 5 needed; Q quits" 2 ""
# Each key is read while the terminal is too small.
keys_taken Down Down Enter
tmx resize-window -t e2e -x 30 -y 3
wait_row 1 "Too small: 80 x 5; Q quits"
tmx resize-window -t e2e -x 80 -y 25
wait_rows 1 "$(heads Page:1/3)" 5 "$(mark_row 3)"
wait_labels 25 "1  Msg"
[ -f "$WORK/exit" ] && fail "a key ended the program while the terminal was too small"
# Q quits while too small, as it does in the list.
tmx resize-window -t e2e -x 80 -y 4
wait_row 1 "Terminal too small: at least 80 x 5 needed; Q quits"
keys q
expect_exit 0
expect_terminal_restored

# ---------------------------------------------------------------------------
# The list follows the window: pages of L = rows − 3, the cursor on the same
# entry, the counter for the new pages.
start -- "$VELDIS" sizes.log
wait_for "$HEADS"
keys Down Down Down Down Down PageDown PageDown
wait_rows 8 "$(mark_row 50)" 1 "$(heads Page:3/3)"
tmx resize-window -t e2e -x 80 -y 10
wait_rows 1 "$(heads Page:8/9)" 3 "$(mark_row 50)" 9 " 000056  山田太郎        題名56"
wait_labels 10 "1  Msg"
tmx resize-window -t e2e -x 80 -y 5
wait_rows 1 "$(heads Page:25/30)" 4 "$(mark_row 50)" 3 " 000049  山田太郎        題名49"
wait_labels 5 "1  Msg"
# A key after the change works on the new pages.
keys Up
wait_row 3 "$(mark_row 49)"
tmx resize-window -t e2e -x 80 -y 25
wait_rows 1 "$(heads Page:3/3)" 7 "$(mark_row 49)" 18 " 000060  山田太郎        題名60" 19 ""

# The reader follows too: the same message, the same top line; larger near
# the end, back only as far as a full screen needs. Message 5 is 60 lines:
# its header line, its title, "line 1" … "line 58".
keys Up Up Up Up PageUp PageUp Down Down Down Down
wait_row 7 "$(mark_row 5)"
keys Enter
wait_row 1 "=== <0005> 91/05/12 23:45, PCS00001 (山田太郎)"
keys Space Down Down Down
wait_row 1 "line 25"
tmx resize-window -t e2e -x 80 -y 10
wait_rows 8 "line 32" 1 "line 25" 9 ""
wait_labels 10 "1 Base"
tmx resize-window -t e2e -x 80 -y 5
wait_rows 3 "line 27" 1 "line 25" 4 ""
# Too small while reading, and back: nothing acted on meanwhile (each key is
# read while too small).
tmx resize-window -t e2e -x 80 -y 4
wait_row 1 "Terminal too small: at least 80 x 5 needed; Q quits"
keys_taken Enter Space
tmx resize-window -t e2e -x 80 -y 5
wait_rows 1 "line 25" 3 "line 27"
tmx resize-window -t e2e -x 80 -y 45
# (At most 39 entries a page: the screen shows 40 lines, rows 41 … 44 blank.)
wait_rows 40 "line 57" 1 "line 18" 41 ""
tmx resize-window -t e2e -x 80 -y 25
wait_rows 23 "line 40" 1 "line 18"
keys Enter
wait_row 7 "$(mark_row 5)"
keys q
expect_exit 0

# ---------------------------------------------------------------------------
# The selector: five columns on every size, scrolled by rows to keep the
# highlight shown, laid out again on a size change.
mkdir -p "$WORK/cwd/many"
for k in $(seq 0 99); do cp "$WORK/cwd/sizes.log" "$WORK/cwd/many/$(printf 'f%03d.log' "$k")"; done
names_row() {
  local g=$1 out="" k
  for k in $(seq $((g * 5)) $((g * 5 + 4))); do out+=$(printf '%-15s' "$(printf 'f%03d.log' "$k")"); done
  sed 's/ *$//' <<<"$out"
}
highlighted_on() {
  screen_styled | sed -n "${1}p" | sed -n 's/.*\x1b\[7m\(\x1b\[[0-9;]*m\)*\([^\x1b]*\)\x1b.*/\2/p' | sed 's/ *$//'
}
highlights() { [ "$(highlighted_on "$1")" = "$2" ]; }
wait_highlight() { poll "$WAIT" highlights "$1" "$2" || fail "row $1 highlights [$(highlighted_on "$1")], expected [$2]"; }
start -- "$VELDIS" 'many/*.log'
wait_row 22 "$(names_row 19)"
keys Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Down Right
wait_highlight 22 "f096.log"
tmx resize-window -t e2e -x 80 -y 5
wait_rows 4 "$(names_row 19)" 3 "$(names_row 18)"
wait_highlight 4 "f096.log"
keys Up Up
wait_row 3 "$(names_row 17)"
wait_highlight 3 "f086.log"
tmx resize-window -t e2e -x 80 -y 10
wait_rows 9 "$(names_row 19)" 3 "$(names_row 13)"
wait_highlight 7 "f086.log"
tmx resize-window -t e2e -x 80 -y 25
wait_rows 3 "$(names_row 0)" 22 "$(names_row 19)"
wait_highlight 20 "f086.log"
keys Enter
wait_for "$HEADS"
keys q
expect_exit 0

# ---------------------------------------------------------------------------
# A locale that cannot show Japanese: a one-line hint on the error stream at
# the end, naming its character set; none in a UTF-8 locale.
start -e LANG=C -e LC_ALL=C -- "$VELDIS" sizes.log
wait_for "$HEADS"
keys q
expect_exit 0
hint=$(stderr_text)
[ "$(wc -l <<<"$hint")" = 1 ] || fail "the hint is not one line: $hint"
grep -qF "ANSI_X3.4-1968" <<<"$hint" || fail "the hint does not name the character set: $hint"
grep -qF "UTF-8" <<<"$hint" || fail "the hint does not suggest a UTF-8 locale: $hint"
start -- "$VELDIS" sizes.log
wait_for "$HEADS"
keys q
expect_exit 0
[ -z "$(stderr_text)" ] || fail "a hint in a UTF-8 locale: $(stderr_text)"

pass
