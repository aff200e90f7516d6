#!/usr/bin/env bash
# The author filter in a real terminal on the sample log: I (and f·3) narrows
# the list to the author under the cursor, A (and f·4) puts the whole list
# back, and the cursor mark stays on its message both ways.
source "$(dirname "$0")/lib.sh" "$@"
export LC_ALL=C  # the log is Shift_JIS: the functions below work on bytes

mkdir -p "$WORK/config/veldis"
printf 'author = 1\r\n' > "$WORK/config/veldis/VELDIS.CFG"
cp "$SRC/examples/sample.log" "$WORK/cwd/sample.log"

# The list's numbers (six digits) of the messages whose header line holds the
# ID, in log order; and of every message.
headers() { grep -a '^=== <' "$WORK/cwd/sample.log" | cut -c 1-80; }
numbers_of() { headers | grep -aF "$1 " | sed 's/^=== <\([0-9-]*\)>.*/\1/' | awk '{printf "%06d\n", $1}'; }
all_numbers() { headers | sed 's/^=== <\([0-9-]*\)>.*/\1/' | awk '{printf "%06d\n", $1}'; }
TOTAL=$(all_numbers | wc -l)

# The numbers shown on the list, top to bottom, and the row of the mark (read
# once the list is shown whole: wait_shown).
shown_numbers() { screen | sed -n "3,${ROWS}p" | grep -o '^ [0-9-]\{6\}' | tr -d ' '; }
mark_row() { screen | awk 'NR >= 3 && /●/ {print NR}'; }
expect_mark() { [ "$(mark_row)" = "$1" ] || fail "cursor mark on row [$(mark_row)], expected $1"; }
mark_on() { [ "$(mark_row)" = "$1" ]; }
wait_mark() { poll "$WAIT" mark_on "$1" || fail "cursor mark on row [$(mark_row)], expected $1"; }

start -e XDG_CONFIG_HOME="$WORK/config" -- "$VELDIS" sample.log
wait_for "Page:1/"
wait_shown
# Entries per page: those of the first page, which the sample log fills.
L=$(shown_numbers | wc -l)
PAGES=$(((TOTAL - 1) / L + 1))
[ "$PAGES" -ge 2 ] || fail "the sample log fills only one page"
expect_screen_has "Page:1/$PAGES"
expect_mark 3

# I on the first entry: the list of its author only, the mark still on it.
FIRST_ID=$(headers | head -n 1 | sed 's/^[^,]*, \([^ (]*\).*/\1/')
EXPECTED=$(numbers_of "$FIRST_ID")
COUNT=$(echo "$EXPECTED" | wc -l)
[ "$COUNT" -ge 2 ] && [ "$COUNT" -lt "$TOTAL" ] || fail "the first author has $COUNT messages"
keys i
wait_for "Page:1/1"
wait_shown
[ "$(shown_numbers)" = "$EXPECTED" ] || fail "narrowed list: $(shown_numbers | tr '\n' ' ')"
expect_mark 3
[ "$(row $((COUNT + 3)))" = "" ] || fail "a row below the narrowed list is not empty"

# f·3 while narrowed does nothing; DOWN, then A: the whole list with the mark
# on the second message of the author.
keys F3 Down
wait_mark 4
wait_shown
expect_screen_has "Page:1/1"
[ "$(shown_numbers)" = "$EXPECTED" ] || fail "f·3 changed the narrowed list"
SECOND=$(echo "$EXPECTED" | sed -n 2p)
keys a
wait_for "Page:1/$PAGES"
wait_shown
INDEX=$(all_numbers | grep -n "^$SECOND\$" | head -n 1 | cut -d: -f1)
[ "$INDEX" -le "$L" ] || fail "the test expects the second message on the first page"
expect_mark $((INDEX + 2))
[ "$(shown_numbers | head -n 3)" = "$(all_numbers | head -n 3)" ] || fail "the whole list is not back"

# f·4 while whole does nothing; the next page keeps the cursor's row. Two rows
# further down, f·3 narrows to the author of that entry and f·4 comes back to
# the same place.
keys F4 PageDown
wait_for "Page:2/$PAGES"
ROW=$((INDEX + 4))
keys Down Down
wait_mark "$ROW"
AT=$((L + ROW - 2))  # the entry's place in the whole list, from 1
NUMBER=$(all_numbers | sed -n "${AT}p")
ID=$(headers | sed -n "${AT}p" | sed 's/^[^,]*, \([^ (]*\).*/\1/')
EXPECTED=$(numbers_of "$ID")
POS=$(echo "$EXPECTED" | grep -n "^$NUMBER\$" | head -n 1 | cut -d: -f1)
keys F3
wait_for "Page:1/1"
wait_shown
[ "$(shown_numbers)" = "$EXPECTED" ] || fail "narrowed to $ID: $(shown_numbers | tr '\n' ' ')"
expect_mark $((POS + 2))
keys F4
wait_for "Page:2/$PAGES"
wait_shown
expect_mark "$ROW"

keys q
expect_exit 0
expect_terminal_restored
pass
