#!/usr/bin/env bash
# The help screens in a real terminal: ? and h on the list, the reader and the
# log chooser list the keys of that screen, the label row stays, any other key
# gives the screen back as it was; veldis --help ends with 0.
source "$(dirname "$0")/lib.sh" "$@"

HEADS="Number   Author          Title"
cp "$SRC/examples/sample.log" "$WORK/cwd/sample.log"

# veldis --help, outside any terminal.
out=$("$VELDIS" --help) || fail "--help ended with $?"
grep -qF "Keys of the list:" <<<"$out" || fail "--help without the list's keys: $out"
grep -qF " F2 C                       a comment on this message (else its base note)" <<<"$out" ||
  fail "--help without the reader's keys: $out"

# The list: the help over the page, then back to the same screen.
start -- "$VELDIS" sample.log
wait_for "$HEADS"
keys_taken PageDown Down Down
expect_screen_has "Page:2/"
before=$(screen_styled)
labels=$(row 25)
keys '?'
wait_for "VELDIS  Keys of the list"
wait_shown
expect_row 2 " Up K / Down J              cursor to the previous / next entry"
expect_screen_has " ? H                        this help"
expect_screen_has "VELDIS.CFG"
[ "$(row 25)" = "$labels" ] || fail "the label row changed: [$(row 25)]"
keys_taken x
[ "$(screen_styled)" = "$before" ] || fail "the list did not come back as it was"
# The cursor is where it was: DOWN moves it on from row 3 of page 2.
keys h
wait_for "VELDIS  Keys of the list"
keys_taken Escape
expect_screen_has "$HEADS"
[ -f "$WORK/exit" ] && fail "Esc on the help left the list"

# The reader, after one-line steps (that change nothing: the first message
# fits the screen).
keys Enter
wait_for "=== <"
keys_taken Down Down
before=$(screen_styled)
keys h
wait_for "VELDIS  Keys of the reader"
wait_shown
expect_row 3 " Shift+Space Shift+PageDown glide a screenful forward, line by line"
row 25 | grep -qF "1 Base" || fail "reader labels under the help: $(row 25)"
keys_taken Enter
[ "$(screen_styled)" = "$before" ] || fail "the reader did not come back as it was"
keys Enter
wait_for "$HEADS"

# The log chooser.
keys Escape
wait_for "sample.log"
keys '?'
wait_for "VELDIS  Keys of the log chooser"
keys z
wait_gone "VELDIS  Keys of the log chooser"
keys Enter
wait_for "$HEADS"
quit_with_q
expect_exit 0
expect_terminal_restored
pass
