#!/usr/bin/env bash
# The index cache in a real terminal: with save = 1 the first opening scans the
# log under the progress screen and writes the cache beside it; the next
# opening takes the index from the cache and the progress screen never shows;
# a log with another time stamp is scanned again and its cache rewritten.
source "$(dirname "$0")/lib.sh" "$@"

mkdir -p "$WORK/config/veldis"
printf 'save = 1\r\n' > "$WORK/config/veldis/VELDIS.CFG"
cp "$SRC/examples/sample.log" "$WORK/cwd/sample.log"
TZ=UTC touch -d '2026-03-04 05:06:07' "$WORK/cwd/sample.log"
ENTRIES=$(grep -c '^=== <' "$WORK/cwd/sample.log")

# run_captured FILE: starts the program on sample.log with every byte it sends
# to the terminal kept in FILE. The program waits for a line on its terminal
# until the capture is in place, so nothing it draws is missed.
run_captured() {
  local out=$1
  : > "$out"
  start -e XDG_CONFIG_HOME="$WORK/config" -- bash -c 'read -r _; exec "$@"' wait "$VELDIS" sample.log
  tmx pipe-pane -t e2e -o "cat >> $(printf %q "$out")"
  keys Enter
  wait_for "Page:1/"
  wait_shown
  screen > "$out.screen"
  # The capture is written by a process of its own: it is whole once it
  # holds the mark written after the list.
  wait_until "the capture in $out did not get as far as the list" grep -qaF "$MARK" "$out"
  keys q
  expect_exit 0
  expect_terminal_restored
}

# The progress screen's counter label, as it reaches the terminal (before the list).
progress_shown() {
  grep -qF "Page:1/" "$1" || fail "nothing of the list was captured in $1"
  grep -qF "読み込み件数" "$1"
}

# First opening: scanned, and the cache written in the log's directory.
run_captured "$WORK/out1"
progress_shown "$WORK/out1" || fail "the first opening showed no progress screen"
CACHE="$WORK/cwd/sample.IDX"
[ -f "$CACHE" ] || fail "no cache was written: $(ls -a "$WORK/cwd")"
[ "$(ls -A "$WORK/cwd")" = "$(printf 'sample.IDX\nsample.log')" ] || fail "files left beside the log: $(ls -A "$WORK/cwd")"
[ "$(head -n 1 "$CACHE")" = $'sample.log\r' ] || fail "first line: $(head -n 1 "$CACHE" | od -c | head -2)"
[ "$(sed -n 2p "$CACHE")" = $'46 03 04 05 06\r' ] || fail "stamp line: $(sed -n 2p "$CACHE")"
[ "$(sed -n 3p "$CACHE")" = "$((ENTRIES - 1))"$'\r' ] || fail "count line: $(sed -n 3p "$CACHE")"
RECORDS=$(sed -n 4p "$CACHE")
[[ "$RECORDS" =~ ^0101\ 00000[0-9]{3}\  ]] || fail "records: ${RECORDS:0:40}"
[ "$(tail -c 1 "$CACHE")" = " " ] || fail "the cache does not end with a blank"
[ "$(printf '%s' "$RECORDS" | wc -w)" -eq $((2 * ENTRIES)) ] || fail "records: not $ENTRIES of them"
cp -p "$CACHE" "$WORK/cache1"

# Second opening: from the cache, no progress screen, the cache untouched.
run_captured "$WORK/out2"
progress_shown "$WORK/out2" && fail "the progress screen showed although the cache fits"
sed -n 3p "$WORK/out2.screen" | grep -qF " 000101  山田太郎      ● ９６００ｂｐｓのモデムを買いました" ||
  fail "the list from the cache: $(sed -n 3p "$WORK/out2.screen")"
[ "$(grep -c '^ 000' "$WORK/out2.screen")" = "$(grep -c '^ 000' "$WORK/out1.screen")" ] ||
  fail "the first page from the cache differs from the scanned one"
cmp -s "$CACHE" "$WORK/cache1" || fail "a used cache was written again"
[ "$(stat -c %Y "$CACHE")" = "$(stat -c %Y "$WORK/cache1")" ] || fail "a used cache was touched"

# The log saved at another time: its cache is stale, the log scanned again
# and the cache rewritten with the new stamp.
TZ=UTC touch -d '2026-03-04 05:07:00' "$WORK/cwd/sample.log"
run_captured "$WORK/out3"
progress_shown "$WORK/out3" || fail "a stale cache was used"
[ "$(sed -n 2p "$CACHE")" = $'46 03 04 05 07\r' ] || fail "stamp line after the rescan: $(sed -n 2p "$CACHE")"

# The log saved again within that minute, message 131 (on the second page)
# renumbered 199 in place: the stamp and the pages shown first still fit, so
# the list comes up from the cache; the entries between are checked before a
# key is read, 131 no longer fits, and the log is scanned again (in an
# instant: the cache is written anew). Keys typed before that are dropped, as
# after any scan; the next one is the new list's.
LC_ALL=C sed -i 's/^=== <0131>/=== <0199>/' "$WORK/cwd/sample.log"
TZ=UTC touch -d '2026-03-04 05:07:30' "$WORK/cwd/sample.log"
start -e XDG_CONFIG_HOME="$WORK/config" -- "$VELDIS" sample.log
wait_for "Page:1/"
cache_renumbered() { sed -n 4p "$CACHE" | grep -qF "0199 "; }
poll "$WAIT" cache_renumbered || fail "the cache was not written again: $(sed -n 4p "$CACHE" | cut -c1-80)"
[ "$(sed -n 2p "$CACHE")" = $'46 03 04 05 07\r' ] || fail "stamp line after the second scan: $(sed -n 2p "$CACHE")"
# The next key once the new list waits for one.
wait_shown
keys NPage
wait_for "Page:2/"
row11_renumbered() { [[ "$(row 11)" == " 000199  森下＠シスオペ  Re^2: "* ]]; }
poll "$WAIT" row11_renumbered || fail "row 11 after the scan: $(row 11)"
keys q
expect_exit 0
expect_terminal_restored

pass
