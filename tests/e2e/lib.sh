#!/usr/bin/env bash
# End-to-end tests of the real binary in tmux: a pinned terminal (size, TERM,
# locale, time zone), keys sent with send-keys, the screen read with
# capture-pane, polling with a time-out and the last screen shown on failure.
#
# A test waits for what it then checks: a screen or a row holding its text,
# a file, the program's exit, or the program waiting for a key with all it
# wrote shown (wait_shown). It never waits for a fixed time, nor for a screen
# or a file that has stayed the same for a while. The deadlines are generous
# ($WAIT seconds unless told): only a test that would fail anyway meets one.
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
WAIT=${VELDIS_E2E_WAIT:-30}
# The program that drives the terminal console directly, built beside the program.
PROBE="$(dirname "$VELDIS")/console_probe"
# Marks written to the terminal (OSC 7, which tmux keeps as the pane's path
# and shows nowhere): once tmux reports one, it has taken in all written before.
END_MARK=veldis-e2e-ended
MARKS=0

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
# and the terminal modes after it in $WORK/stty; then the end mark (see wait_exit).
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
    # The terminal's output up to here is all taken in once tmux shows this mark.
    echo "printf '\\033]7;%s\\033\\\\' $END_MARK"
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

# poll SECONDS COMMAND…: runs COMMAND until it succeeds (true), or until
# SECONDS have gone by and a last run fails too (false).
poll() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    if [ "$SECONDS" -ge "$end" ]; then
      "$@"
      return
    fi
    sleep 0.05
  done
}
# wait_until WHAT COMMAND…: polls COMMAND for $WAIT seconds; fails naming WHAT.
wait_until() {
  local what=$1
  shift
  poll "$WAIT" "$@" || fail "$what"
}

on_screen() { screen | grep -qF -- "$1"; }
off_screen() { ! on_screen "$1"; }
row_is() { [ "$(row "$1")" = "$2" ]; }
row_has() { row "$1" | grep -qF -- "$2"; }

# wait_for TEXT [SECONDS]: polls until TEXT is on the screen.
wait_for() { poll "${2:-$WAIT}" on_screen "$1" || fail "timed out waiting for: $1"; }
# wait_gone TEXT [SECONDS]: polls until TEXT has left the screen.
wait_gone() { poll "${2:-$WAIT}" off_screen "$1" || fail "timed out waiting for this to go: $1"; }
# wait_row N TEXT [SECONDS]: polls until row N (trailing blanks dropped) is TEXT.
wait_row() { poll "${3:-$WAIT}" row_is "$1" "$2" || fail "row $1 is [$(row "$1")], expected [$2]"; }

# wait_rows N TEXT [N TEXT …]: polls until every row N shows its TEXT at once
# (trailing blanks dropped), so that a screen still being drawn is not judged.
rows_are() {
  local now got
  now=$(screen)
  while [ $# -gt 0 ]; do
    got=$(sed -n "${1}p" <<<"$now" | sed 's/[[:space:]]*$//')
    if [ "$got" != "$2" ]; then
      ROWS_DIFFER="row $1 is [$got], expected [$2]"
      return 1
    fi
    shift 2
  done
}
wait_rows() { poll "$WAIT" rows_are "$@" || fail "$ROWS_DIFFER"; }

# wait_styled SCREEN [WHAT]: polls until the screen with its colours is SCREEN.
styled_is() { [ "$(screen_styled)" = "$1" ]; }
wait_styled() { poll "$WAIT" styled_is "$1" || fail "${2:-the screen is not the one expected}"; }

expect_row() {
  local got
  got=$(row "$1")
  [ "$got" = "$2" ] || fail "row $1 is [$got], expected [$2]"
}

expect_screen_has() { screen | grep -qF -- "$1" || fail "not on the screen: $1"; }
expect_screen_lacks() { ! screen | grep -qF -- "$1" || fail "on the screen but should not be: $1"; }

keys() { tmx send-keys -t e2e "$@"; }

# child_of PID: the first child process of PID (empty when it has none).
child_of() { [ -z "$1" ] || ps -o pid= --ppid "$1" | awk 'NR == 1 { print $1 }'; }
# started_pid: the process the last start ran (the child of the pane's shell).
started_pid() { child_of "$(tmx display -p -t e2e '#{pane_pid}')"; }

# stat_field PID N: field N of PID's /proc stat (5 its process group, 8 its
# terminal's foreground group), empty once it has ended (a zombie has).
# group_alive GROUP: a process of GROUP has not ended.
stat_field() {
  local stat fields
  [ -n "$1" ] || return 0
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -r -a fields <<<"${stat##*) }"
  [ "${fields[0]}" = Z ] || echo "${fields[$(($2 - 3))]}"
}
group_of() { stat_field "$1" 5; }
terminal_group_of() { stat_field "$1" 8; }
group_alive() { ps -e -o pgid=,stat= | awk -v g="$1" '$1 == g && $2 !~ /^Z/ { n++ } END { exit n == 0 }'; }

# pane_program: the process id of the program (or the console probe) running
# in the pane, looked up among the pane's own processes, however deep a
# wrapper put it; empty when none runs.
pane_program() {
  local pids p
  pids=$(tmx display -p -t e2e '#{pane_pid}' 2>/dev/null)
  while [ -n "$pids" ]; do
    for p in $pids; do
      case "$(readlink "/proc/$p/exe" 2>/dev/null)" in "$VELDIS" | "$PROBE") echo "$p"; return 0 ;; esac
    done
    pids=$(ps -o pid= --ppid "$(echo $pids | tr ' ' ',')" 2>/dev/null)
  done
}

# sleeps_in PID CALL [FD]: PID sleeps in the system call numbered CALL (on
# the descriptor FD). waits_for_key PID: it sleeps in a read of its standard
# input, the terminal: the program waits for a key, its screen sent.
case "$(uname -m)" in
  aarch64 | riscv64 | loongarch64) SYS_READ=63 SYS_OPENAT=56 ;;
  *) SYS_READ=0 SYS_OPENAT=257 ;;
esac
sleeps_in() {
  local stat nr fd
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" = S ] || return 1
  { read -r nr fd _ < "/proc/$1/syscall"; } 2>/dev/null || return 1
  [ "$nr" = "$2" ] && { [ -z "${3:-}" ] || [ "$fd" = "$(printf '0x%x' "$3")" ]; }
}
waits_for_key() { sleeps_in "$1" "$SYS_READ" 0; }
program_waits() {
  local p
  p=$(pane_program)
  [ -n "$p" ] && waits_for_key "$p"
}
# input_read PID: the bytes PID has read so far (from any file).
input_read() {
  local k v
  while read -r k v; do
    if [ "$k" = rchar: ]; then
      echo "$v"
      return
    fi
  done < "/proc/$1/io"
}

# wait_output: writes a new mark ($MARK) to the pane's terminal and waits
# until tmux has taken it in, and so all that was written there before. (The
# mark names the shell it was made in: one made in a subshell is never
# taken for the next one of the test's own.)
mark_is() { [ "$(tmx display -p -t e2e '#{pane_path}')" = "$1" ]; }
wait_output() {
  MARKS=$((MARKS + 1))
  MARK="veldis-e2e-mark-$BASHPID-$MARKS"
  printf '\033]7;%s\033\\' "$MARK" > "$(tmx display -p -t e2e '#{pane_tty}')"
  wait_until "the terminal did not take in what was written to it" mark_is "$MARK"
}

# wait_shown: waits until the program waits for a key and tmux shows all it
# sent before: the screen read then is the whole of what the program drew.
wait_shown() {
  wait_until "the program did not come to wait for a key" program_waits
  wait_output
}

# keys_taken KEY…: sends each key once the program waits for one, and waits
# until the program has read it and waits for the next, its screen shown:
# for keys that are to change nothing on the screen, and for keys the
# program must take before what the test does next.
read_since() { [ "$(input_read "$1")" -gt "$2" ] && waits_for_key "$1"; }
keys_taken() {
  local k pid before
  for k in "$@"; do
    wait_until "the program did not come to wait for a key" program_waits
    pid=$(pane_program)
    before=$(input_read "$pid")
    keys "$k"
    wait_until "the program did not read the key $k" read_since "$pid" "$before"
  done
  wait_output
}

# quit_with_q [SECONDS]: Q once the program waits for a key (keys typed while
# a log is scanned are dropped when the scan ends, so a Q sent before might
# be lost); the caller then waits for the exit.
exited_or_waits() { [ -f "$WORK/exit" ] || program_waits; }
quit_with_q() {
  poll "${1:-120}" exited_or_waits || fail "the program did not come to wait for a key"
  [ -f "$WORK/exit" ] || keys q
}

# wait_file FILE WHAT [SECONDS]: polls until FILE is there and not empty;
# fails with WHAT.
file_has_content() { [ -s "$1" ]; }
wait_file() { poll "${3:-$WAIT}" file_has_content "$1" || fail "$2"; }

# wait_exit [SECONDS]: waits for the program to end, and for tmux to have
# taken in all it wrote (the end mark after it), and prints its exit code.
exited() { [ -f "$WORK/exit" ] && mark_is "$END_MARK"; }
wait_exit() {
  poll "${1:-$WAIT}" exited || fail "the program did not end"
  cat "$WORK/exit"
}

expect_exit() {
  local code
  code=$(wait_exit "${2:-$WAIT}")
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
