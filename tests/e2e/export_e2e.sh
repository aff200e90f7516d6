#!/usr/bin/env bash
# --export in a real terminal: the export goes to its file, and the terminal is
# left as it was: no screen cleared, no alternate screen, the modes unchanged,
# the text before it still there.
source "$(dirname "$0")/lib.sh" "$@"

cp "$SRC/examples/sample.log" "$WORK/cwd/sample.log"
cat > "$WORK/cwd/run-export.sh" <<'SCRIPT'
echo "before the export"
while [ ! -f go ]; do sleep 0.05; done
stty -a > stty.before
"$1" --export sample.log > out.jsonl
echo "exit $?"
stty -a > stty.after
SCRIPT
start -- bash run-export.sh "$VELDIS"
wait_for "before the export"
# From here on every byte written to the terminal is kept.
tmx pipe-pane -t e2e "cat > $(printf %q "$WORK/raw")"
touch "$WORK/cwd/go"
expect_exit 0
wait_for "exit 0"
expect_screen_has "before the export"
[ "$(tmx display -p -t e2e '#{alternate_on}')" = 0 ] || fail "the alternate screen is on"
cmp -s "$WORK/cwd/stty.before" "$WORK/cwd/stty.after" || fail "the terminal modes changed"
[ "$(wc -l < "$WORK/cwd/out.jsonl")" = 45 ] || fail "the export is not whole: $(wc -l < "$WORK/cwd/out.jsonl") lines"
# Nothing of the export, and no escape sequence, reached the terminal.
expect_screen_lacks '"number"'
# The capture is whole once it holds the end mark written after the program's
# exit code was noted; that mark is the one escape sequence it may hold.
raw_ended() { grep -qaF "$END_MARK" "$WORK/raw" 2>/dev/null; }
poll "$WAIT" raw_ended || fail "the terminal's output was not captured"
tmx pipe-pane -t e2e
grep -qaF "exit 0" "$WORK/raw" || fail "the capture lacks the script's output: $(od -c "$WORK/raw" | head)"
! LC_ALL=C sed "s/"$'\x1b'"]7;$END_MARK"$'\x1b'"\\\\//" "$WORK/raw" | grep -q $'\x1b' ||
  fail "escape sequences were written to the terminal: $(od -c "$WORK/raw" | head)"
[ -z "$(stderr_text)" ] || fail "something on the error stream: $(stderr_text)"
pass
