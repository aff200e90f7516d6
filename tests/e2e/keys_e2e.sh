#!/usr/bin/env bash
# Keys only a real terminal sends and states only it shows: Home and End as
# tmux delivers them, in the list and the reader; the reader on a terminal
# made too small, left with Q, the program ended with 0 and the terminal
# given back.
source "$(dirname "$0")/lib.sh" "$@"

HEADS="Number   Author          Title"
heads() { printf '%-66s%s' "$HEADS" "$1"; }
mark_row() { printf ' %06d  山田太郎      ● 題名%d' "$1" "$1"; }

# 50 messages numbered 1 … 50 (22 a page: the last page holds 6); message 1
# is 40 lines long: its header line, its title and "line 1" … "line 38".
{
  for n in $(seq 1 50); do
    printf '=== <%04d> 91/05/12 23:45, PCS00001 (山田太郎)\n' "$n"
    printf '標題: 題名%d\n' "$n"
    if [ "$n" = 1 ]; then
      for l in $(seq 1 38); do printf 'line %d\n' "$l"; done
    else
      printf 'body %d\n' "$n"
    fi
  done
} | sed 's/$/\r/' | iconv -f UTF-8 -t CP932 > "$WORK/cwd/keys.log" || fail "cannot make the fixture"

start -- "$VELDIS" keys.log
wait_rows 1 "$(heads Page:1/3)" 3 "$(mark_row 1)"
# End: the last entry, on the last page; Home: the first again.
keys End
wait_rows 1 "$(heads Page:3/3)" 8 "$(mark_row 50)"
keys Home
wait_rows 1 "$(heads Page:1/3)" 3 "$(mark_row 1)"
# The same with G and g, told apart by their case.
keys G
wait_rows 1 "$(heads Page:3/3)" 8 "$(mark_row 50)"
keys g
wait_rows 1 "$(heads Page:1/3)" 3 "$(mark_row 1)"

# The reader: End shows the message's end, Home its top.
keys Enter
wait_row 1 "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)"
keys End
wait_rows 1 "line 16" 22 "line 37"
keys Home
wait_rows 1 "=== <0001> 91/05/12 23:45, PCS00001 (山田太郎)" 2 "標題: 題名1"

# Too small while reading: the line says Q quits, and Q ends the program.
tmx resize-window -t e2e -x 80 -y 4
wait_row 1 "Terminal too small: at least 80 x 5 needed; Q quits"
keys_taken Down Enter
[ -f "$WORK/exit" ] && fail "a key other than Q ended the program while too small"
keys q
expect_exit 0
expect_terminal_restored
[ -z "$(stderr_text)" ] || fail "unexpected messages: $(stderr_text)"
pass
