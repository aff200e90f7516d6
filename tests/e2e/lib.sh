#!/usr/bin/env bash
# End-to-end tests of the real binary in tmux: a pinned terminal (size, TERM,
# locale, time zone), keys sent with send-keys, the screen read with
# capture-pane, polling with a time-out and the last screen shown on failure.
#
# A test script starts with:   source "$(dirname "$0")/lib.sh" "$@"
# Its arguments: the veldis binary, the source tree.

set -u
VELDIS=$(readlink -f "$1")
SRC=$(readlink -f "$2")
TEST_NAME=$(basename "$0" .sh)
SOCK="veldis-e2e-$$-$RANDOM"
WORK=$(mktemp -d "${TMPDIR:-/tmp}/veldis-e2e-XXXXXX")
mkdir -p "$WORK/home" "$WORK/cwd"
ROWS=25
COLS=80

tmx() { tmux -L "$SOCK" -f /dev/null "$@"; }

cleanup() {
  tmx kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL $TEST_NAME: $*"
  echo "---- screen ----"
  tmx capture-pane -p -t e2e 2>/dev/null | cat -n
  echo "----------------"
  exit 1
}

# start [options] -- program args…
#   -r ROWS -c COLS     terminal size (default 25 x 80)
#   -d DIR              directory to start in (default $WORK/cwd)
#   -e NAME=VALUE       extra environment (repeatable)
# The program runs in a clean environment; its exit code lands in $WORK/exit
# and the terminal modes after it in $WORK/stty.
start() {
  local dir="$WORK/cwd" envs=()
  while [ $# -gt 0 ]; do
    case "$1" in
      -r) ROWS=$2; shift 2 ;;
      -c) COLS=$2; shift 2 ;;
      -d) dir=$2; shift 2 ;;
      -e) envs+=("$2"); shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  rm -f "$WORK/exit" "$WORK/stty"
  # A session of an earlier start is ended only once the new one is up: the
  # server would otherwise exit with its last session just as the next starts.
  local old="ended-$RANDOM"
  tmx rename-session -t e2e "$old" >/dev/null 2>&1 || old=""
  {
    echo "cd $(printf %q "$dir") || exit 99"
    printf '%q ' "$@"
    echo '2>"$VELDIS_E2E_WORK/stderr"'
    echo 'echo $? > "$VELDIS_E2E_WORK/exit.tmp"; stty -a > "$VELDIS_E2E_WORK/stty" 2>&1'
    echo 'mv "$VELDIS_E2E_WORK/exit.tmp" "$VELDIS_E2E_WORK/exit"'
    echo 'exec sleep 600'
  } > "$WORK/run.sh"
  local path="/usr/local/bin:/usr/bin:/bin"
  [ -n "${E2E_PATH:-}" ] && path="$E2E_PATH:$path"
  tmx new-session -d -s e2e -x "$COLS" -y "$ROWS" \
    env -i HOME="$WORK/home" PATH="$path" TERM=tmux-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC \
    VELDIS_E2E_WORK="$WORK" "${envs[@]}" bash "$WORK/run.sh"
  [ -z "$old" ] || tmx kill-session -t "$old" >/dev/null 2>&1
  tmx set-option -t e2e status off >/dev/null
  tmx resize-window -t e2e -x "$COLS" -y "$ROWS" >/dev/null 2>&1
}

screen() { tmx capture-pane -p -t e2e; }
# The screen with colours and attributes as escape sequences.
screen_styled() { tmx capture-pane -p -e -t e2e; }
row() { screen | sed -n "${1}p" | sed 's/[[:space:]]*$//'; }

# wait_for TEXT [SECONDS]: polls until TEXT is on the screen.
wait_for() {
  local text=$1 limit=${2:-10} i=0
  while [ "$i" -lt $((limit * 20)) ]; do
    if screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
    i=$((i + 1))
  done
  fail "timed out waiting for: $text"
}

# wait_gone TEXT [SECONDS]: polls until TEXT has left the screen.
wait_gone() {
  local text=$1 limit=${2:-10} i=0
  while [ "$i" -lt $((limit * 20)) ]; do
    if ! screen | grep -qF -- "$text"; then return 0; fi
    sleep 0.05
    i=$((i + 1))
  done
  fail "timed out waiting for this to go: $text"
}

# wait_row N TEXT [SECONDS]: polls until row N (trailing blanks dropped) is TEXT.
wait_row() {
  local n=$1 text=$2 limit=${3:-10} i=0
  while [ "$i" -lt $((limit * 20)) ]; do
    if [ "$(row "$n")" = "$text" ]; then return 0; fi
    sleep 0.05
    i=$((i + 1))
  done
  fail "row $n is [$(row "$n")], expected [$text]"
}

# wait_until_same WHAT SECONDS COMMAND...: polls until COMMAND's output has
# stayed the same for a quarter of a second; fails naming WHAT after SECONDS.
wait_until_same() {
  local what=$1 limit=$2 i=0 same=0 last="" now
  shift 2
  while [ "$i" -lt $((limit * 20)) ]; do
    now=$("$@")
    if [ "$i" -gt 0 ] && [ "$now" = "$last" ]; then
      same=$((same + 1))
      [ "$same" -ge 5 ] && return 0
    else
      same=0
      last=$now
    fi
    sleep 0.05
    i=$((i + 1))
  done
  fail "$what"
}

# wait_steady [SECONDS]: polls until the screen (with its colours) has stayed
# the same for a quarter of a second: after a key that must change nothing, or
# while the program repaints after a resize.
wait_steady() { wait_until_same "the screen did not settle" "${1:-10}" screen_styled; }

# wait_file_steady FILE [SECONDS]: polls until FILE has stopped growing for a
# quarter of a second.
file_size() { wc -c < "$1" 2>/dev/null || echo 0; }
wait_file_steady() { wait_until_same "$1 did not stop growing" "${2:-10}" file_size "$1"; }

expect_row() {
  local got
  got=$(row "$1")
  [ "$got" = "$2" ] || fail "row $1 is [$got], expected [$2]"
}

expect_screen_has() { screen | grep -qF -- "$1" || fail "not on the screen: $1"; }
expect_screen_lacks() { ! screen | grep -qF -- "$1" || fail "on the screen but should not be: $1"; }

keys() { tmx send-keys -t e2e "$@"; }

# quit_with_q: Q until the program ends (keys typed while a log is scanned are
# flushed when the scan ends, so one Q may not be enough).
quit_with_q() {
  local i=0
  while [ ! -f "$WORK/exit" ] && [ "$i" -lt 50 ]; do
    keys q
    sleep 0.2
    i=$((i + 1))
  done
}

# child_of PID: the first child process of PID (empty when it has none).
child_of() { [ -z "$1" ] || ps -o pid= --ppid "$1" | awk 'NR == 1 { print $1 }'; }
# started_pid: the process the last start ran (the child of the pane's shell).
started_pid() { child_of "$(tmx display -p -t e2e '#{pane_pid}')"; }

# wait_file FILE SECONDS WHAT: polls until FILE is there and not empty; fails
# with WHAT after SECONDS.
wait_file() {
  local i=0
  while [ ! -s "$1" ]; do
    [ "$i" -lt $(($2 * 20)) ] || fail "$3"
    sleep 0.05
    i=$((i + 1))
  done
}

# wait_exit [SECONDS]: waits for the program to end and prints its exit code.
wait_exit() {
  local limit=${1:-10} i=0
  while [ ! -f "$WORK/exit" ]; do
    [ "$i" -lt $((limit * 20)) ] || fail "the program did not end"
    sleep 0.05
    i=$((i + 1))
  done
  cat "$WORK/exit"
}

expect_exit() {
  local code
  code=$(wait_exit "${2:-10}")
  [ "$code" = "$1" ] || fail "exit code $code, expected $1 (stderr: $(cat "$WORK/stderr" 2>/dev/null))"
}

stderr_text() { cat "$WORK/stderr" 2>/dev/null; }

# After the program ended: line mode and echo back, cursor visible, the
# alternate screen left.
expect_terminal_restored() {
  grep -qE '(^| )icanon( |$)' "$WORK/stty" || fail "line mode not restored: $(cat "$WORK/stty")"
  grep -qE '(^| )echo( |$)' "$WORK/stty" || fail "echo not restored"
  local flags
  flags=$(tmx display -p -t e2e '#{cursor_flag} #{alternate_on}')
  [ "$flags" = "1 0" ] || fail "cursor/alternate screen after exit: $flags (expected '1 0')"
  # Nothing of the program's screens is left: no label row, no list heads.
  if screen | grep -qE '^ 1 ( Msg| Base) ' || screen | grep -qF 'Number   Author'; then
    fail "the program's screen is left on the terminal"
  fi
}

pass() { echo "PASS $TEST_NAME"; exit 0; }
