#!/usr/bin/env bash
# Thread order in a real terminal: t puts each base note before its comments,
# indented by depth, the cursor mark staying on its message; the reader's
# LEFT reads the thread from start to end and RETURN puts the mark on the
# message read last; t again gives log order back.
source "$(dirname "$0")/lib.sh" "$@"

# Two conversations interleaved: 3 and 6 answer 1, 4 answers 3, 5 answers 2.
message() {  # number, ID, title, base note number (or "")
  printf '=== <%04d> 91/05/12 23:45, %s (NAME%d)\r\n' "$1" "$2" "$1"
  [ -z "$4" ] || printf ' -> <%04d> comment\r\n' "$4"
  printf '\x95\x57\x91\xe8: %s\r\nbody of %d\r\n' "$3" "$1"
}
{
  message 1 PCS00001 "modem" ""
  message 2 PCS00002 "RS-232C" ""
  message 3 PCS00003 "Re: modem" 1
  message 4 PCS00001 "Re: Re: modem" 3
  message 5 PCS00003 "Re: RS-232C" 2
  message 6 PCS00002 "Re: modem 2" 1
} > "$WORK/cwd/thread.log"

shown_numbers() { screen | sed -n "3,${ROWS}p" | grep -o '^ [0-9-]\{6\}' | tr -d ' ' | tr '\n' ' '; }
mark_row() { screen | awk 'NR >= 3 && /●/ {print NR}'; }
mark_on() { [ "$(mark_row)" = "$1" ]; }
wait_mark() { poll "$WAIT" mark_on "$1" || fail "cursor mark on row [$(mark_row)], expected $1"; }

start -e XDG_CONFIG_HOME="$WORK/none" -- "$VELDIS" thread.log
wait_for "Page:1/1"
wait_shown
[ "$(shown_numbers)" = "000001 000002 000003 000004 000005 000006 " ] || fail "log order: $(shown_numbers)"

# Down twice (message 3), then t: thread order, the mark on message 3.
keys Down Down
wait_mark 5
keys t
wait_row 4 " 000003  NAME3         ● +- Re: modem"
wait_shown
[ "$(shown_numbers)" = "000001 000003 000004 000006 000002 000005 " ] || fail "thread order: $(shown_numbers)"
expect_row 3 " 000001  NAME1           modem"
expect_row 5 " 000004  NAME4             +- Re: Re: modem"
expect_row 6 " 000006  NAME6           +- Re: modem 2"
expect_row 7 " 000002  NAME2           RS-232C"
expect_row 8 " 000005  NAME5           +- Re: RS-232C"
expect_screen_has "Page:1/1"

# Read message 3, then LEFT along the thread: 4, then 6; RETURN: the mark on 6.
keys Enter
wait_for "=== <0003>"
keys Left
wait_for "=== <0004>"
keys Left
wait_for "=== <0006>"
keys Enter
wait_mark 6
wait_shown
expect_row 6 " 000006  NAME6         ● +- Re: modem 2"

# t again: log order, the mark on message 6.
keys t
wait_row 8 " 000006  NAME6         ● Re: modem 2"
wait_shown
[ "$(shown_numbers)" = "000001 000002 000003 000004 000005 000006 " ] || fail "log order again: $(shown_numbers)"

quit_with_q
expect_exit 0
pass
