#!/usr/bin/env bash
# Every terminal size, at any moment, in a real terminal: the list, the reader
# and the selector laid out again as the window changes size, the terminal too
# small for any screen and grown back, a double-byte character cut at a
# field's end shown as a blank, and the hint at the end in a locale that
# cannot show Japanese.
source "$(dirname "$0")/lib.sh" "$@"

HEADS="Number   Author          Title"
heads() { printf '%-66s%s' "$HEADS" "$1"; }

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
expect_row 4 " 000002  山田太郎        一二三四五六七八九十一二三四五六七八九十一二三四五六"
row 4 | grep -qF '?' && fail "a cut character shows as '?': $(row 4)"

# ---------------------------------------------------------------------------
# Too small: one line says so; keys other than Q do nothing; grown back, the
# list is as it was.
keys Down Down
wait_for "000003  山田太郎      ●"
tmx resize-window -t e2e -x 60 -y 25
wait_row 1 "Terminal too small: at least 80 x 5 needed"
expect_row 2 ""
keys Down Down Enter
tmx resize-window -t e2e -x 30 -y 3
wait_row 1 "Too small: 80 x 5"
tmx resize-window -t e2e -x 80 -y 25
wait_row 1 "$(heads Page:1/3)"
wait_for "000003  山田太郎      ●"
row 25 | grep -qF "1  Msg" || fail "label row after the resize: $(row 25)"
[ -f "$WORK/exit" ] && fail "a key ended the program while the terminal was too small"
# Q quits while too small, as it does in the list.
tmx resize-window -t e2e -x 80 -y 4
wait_row 1 "Terminal too small: at least 80 x 5 needed"
keys q
expect_exit 0
expect_terminal_restored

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
