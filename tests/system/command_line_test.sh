#!/usr/bin/env bash
# The real game's command line and its start without a display: --help and
# --version answer and end without opening anything, a wrong argument is
# named on standard error with status 2, no display and no home folder are one
# line and status 1 (no display within a second), an SDL_VIDEODRIVER given is
# used as it is, and --fullscreen and --window start as they say in a virtual
# X display.
#
# Usage: tests/system/command_line_test.sh path/to/zorax
# Needs Xvfb, xdotool, xprop and evilwm (tools/setup.sh installs them).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
version="$(head -n 1 "$root/VERSION")"

source "$(dirname "$0")/display.sh"
use_game "${1:?usage: command_line_test.sh path/to/zorax}"
need_tools Xvfb xdotool xprop evilwm

work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-command-line-XXXXXX")"
mkdir -p "$work/data" "$work/runtime"
chmod 700 "$work/runtime"
wm_pid=""

cleanup() {
  [[ -n "$wm_pid" ]] && kill "$wm_pid" 2>/dev/null || true
  stop_display
  remove_work
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- standard output:"; cat "$work/out.txt" 2>/dev/null || true
  echo "--- standard error:"; cat "$work/err.txt" 2>/dev/null || true
  exit 1
}

# A machine with no desktop at all: no display variables, an empty runtime
# folder (where a Wayland display would have its socket), the files in a
# folder of the test's own.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER XDG_RUNTIME_DIR="$work/runtime"
  ZORAX_DIR="$work/data" SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0)

# Runs the game to its end: sets $status and $millis (wall time), output in
# out.txt and err.txt. A game that runs for 10 s was not going to end.
run() {
  local start end
  start=$(date +%s%N)
  status=0
  timeout -s KILL 10 "$@" >"$work/out.txt" 2>"$work/err.txt" </dev/null || status=$?
  end=$(date +%s%N)
  millis=$(((end - start) / 1000000))
  [[ "$status" != 137 ]] || fail "$*: still running after 10 s"
}

lines() { wc -l <"$1" | tr -d ' '; }

# --- Answers without a display ------------------------------------------
for option in --help -h "--window --help" "--help --fullscreen"; do
  # shellcheck disable=SC2086
  run "${headless[@]}" "$game" $option
  [[ "$status" == 0 ]] || fail "zorax $option: status $status"
  [[ ! -s "$work/err.txt" ]] || fail "zorax $option wrote to standard error"
  head -n 1 "$work/out.txt" | grep -qx 'Usage: zorax \[OPTION\]\.\.\.' || fail "zorax $option: no usage line first"
  for text in --fullscreen --window --version ZORAX_DIR SDL_AUDIODRIVER '~/.local/share/zorax' ZORAX.CFG ZORAX.SCO; do
    grep -qF -- "$text" "$work/out.txt" || fail "zorax $option: the help does not mention $text"
  done
  # Short enough for a terminal: 80 columns.
  awk 'length > 79 { bad = 1 } END { exit bad }' "$work/out.txt" || fail "zorax $option: a help line is wider than 79"
done

for option in --version "--fullscreen --version"; do
  # shellcheck disable=SC2086
  run "${headless[@]}" "$game" $option
  [[ "$status" == 0 ]] || fail "zorax $option: status $status"
  [[ "$(cat "$work/out.txt")" == "zorax $version" ]] || fail "zorax $option printed '$(cat "$work/out.txt")', not 'zorax $version'"
  [[ "$(lines "$work/out.txt")" == 1 ]] || fail "zorax $option: not one line"
  [[ ! -s "$work/err.txt" ]] || fail "zorax $option wrote to standard error"
done

# --- Refused command lines: the fault named, a hint, status 2 -------------
refused=(
  "--fast|zorax: unknown option '--fast'"
  "-x|zorax: unknown option '-x'"
  "level3|zorax: unexpected argument 'level3'"
  "--window extra|zorax: unexpected argument 'extra'"
  "--help --nope|zorax: unknown option '--nope'"
  "--fullscreen=yes|zorax: unknown option '--fullscreen=yes'"
)
for case in "${refused[@]}"; do
  args="${case%%|*}"
  expected="${case#*|}"
  # shellcheck disable=SC2086
  run "${headless[@]}" "$game" $args
  [[ "$status" == 2 ]] || fail "zorax $args: status $status, not 2"
  [[ ! -s "$work/out.txt" ]] || fail "zorax $args wrote to standard output"
  [[ "$(cat "$work/err.txt")" == "$expected"$'\n'"Try 'zorax --help'." ]] ||
    fail "zorax $args: standard error is not \"$expected\" and the hint"
done

# --- No display ------------------------------------------------------------
nodisplay=(
  "no display variables|DISPLAY and WAYLAND_DISPLAY are unset|"
  "no runtime folder either|DISPLAY and WAYLAND_DISPLAY are unset|env -u XDG_RUNTIME_DIR"
  "a display that is not there|DISPLAY=:9999|env DISPLAY=:9999"
  "a Wayland display that is not there|WAYLAND_DISPLAY=zorax-none|env WAYLAND_DISPLAY=zorax-none"
)
for case in "${nodisplay[@]}"; do
  IFS='|' read -r what reason extra <<<"$case"
  # shellcheck disable=SC2086
  run "${headless[@]}" ${extra} "$game"
  [[ "$status" == 1 ]] || fail "$what: status $status, not 1"
  ((millis < 1000)) || fail "$what: took $millis ms to end"
  [[ ! -s "$work/out.txt" ]] || fail "$what: wrote to standard output"
  [[ "$(lines "$work/err.txt")" == 1 ]] || fail "$what: not one line on standard error"
  grep -q "^ZORAX needs a graphical desktop: .*($reason).*: " "$work/err.txt" ||
    fail "$what: standard error does not say a desktop is needed, with ($reason) and SDL's reason"
  [[ ! -e "$work/data/ZORAX.CFG" && ! -e "$work/data/ZORAX.SCO" ]] || fail "$what: files were written"
  echo "no display ($what): status 1 in $millis ms: $(cat "$work/err.txt")"
done

# --- No home folder ----------------------------------------------------------
# A user without a home folder (nobody's is /nonexistent), HOME,
# XDG_DATA_HOME and ZORAX_DIR unset: one line saying so, status 1, and
# nothing written into the folder the game was started from.
if [[ "$(id -u)" == 0 ]] && id nobody >/dev/null 2>&1 && [[ ! -d "$(getent passwd nobody | cut -d: -f6)" ]]; then
  mkdir -p "$work/start"
  chmod 777 "$work/start"
  nohome=(env -u HOME -u XDG_DATA_HOME -u ZORAX_DIR -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER
    XDG_RUNTIME_DIR="$work/runtime" SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0
    setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups)
  run bash -c 'cd "$1" && shift && exec "$@"' - "$work/start" "${nohome[@]}" "$game"
  [[ "$status" == 1 ]] || fail "no home folder: status $status, not 1"
  [[ "$(lines "$work/err.txt")" == 1 ]] || fail "no home folder: not one line on standard error"
  grep -qx 'ZORAX needs a folder for its files: there is no home folder; set HOME, XDG_DATA_HOME or ZORAX_DIR' \
    "$work/err.txt" || fail "no home folder: standard error does not say a folder is needed"
  [[ -z "$(ls -A "$work/start")" ]] || fail "no home folder: files were made where the game started"
  echo "no home folder: status 1: $(cat "$work/err.txt")"
else
  echo "SKIP no home folder: needs root and a user nobody without a home folder"
fi

# An SDL_VIDEODRIVER given is used as it is, with or without a display: the
# game runs unseen until it is told to end.
for driver in offscreen dummy; do
  "${headless[@]}" SDL_VIDEODRIVER="$driver" "$game" >"$work/out.txt" 2>"$work/err.txt" </dev/null &
  game_pid=$!
  sleep 1.5
  kill -0 "$game_pid" 2>/dev/null || fail "SDL_VIDEODRIVER=$driver: the game ended at once"
  kill -TERM "$game_pid"
  status=0
  wait "$game_pid" || status=$?
  game_pid=""
  [[ "$status" == 143 ]] || fail "SDL_VIDEODRIVER=$driver: status $status after SIGTERM, not 143"
done
# A driver that cannot start is named.
run "${headless[@]}" SDL_VIDEODRIVER=x11 "$game"
[[ "$status" == 1 ]] || fail "SDL_VIDEODRIVER=x11 without a display: status $status, not 1"
grep -q "SDL_VIDEODRIVER=x11" "$work/err.txt" || fail "SDL_VIDEODRIVER=x11: the error does not name it"

# --- Fullscreen and window in a real (virtual) X display -----------------
# With a window manager: fullscreen is the window manager's to grant.
start_display 1024x768x24
evilwm -fn fixed >"$work/wm.log" 2>&1 &
wm_pid=$!
sleep 0.5
kill -0 "$wm_pid" 2>/dev/null || { cat "$work/wm.log"; fail "the window manager did not start"; }

# Starts the game with the options and, once its window has settled, sets
# $size (WIDTHxHEIGHT), $state (the window manager's state atoms) and
# $class (WM_CLASS); then ends the game.
look_at_window() {
  env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ZORAX_DIR="$work/data" SDL_AUDIODRIVER=dummy \
    ASAN_OPTIONS=detect_leaks=0 "$game" "$@" >"$work/out.txt" 2>"$work/err.txt" </dev/null &
  game_pid=$!
  game_window
  sleep 1
  size="$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"
  state="$(xprop -id "$window" _NET_WM_STATE)"
  class="$(xprop -id "$window" WM_CLASS)"
  kill -TERM "$game_pid"
  wait "$game_pid" || true
  game_pid=""
}

look_at_window --fullscreen
[[ "$size" == 1024x768 ]] || fail "--fullscreen: the window is $size, not the screen's 1024x768"
[[ "$state" == *_NET_WM_STATE_FULLSCREEN* ]] || fail "--fullscreen: not fullscreen ($state)"
# The desktop entry finds the game's windows by this class.
[[ "$class" == 'WM_CLASS(STRING) = "zorax", "zorax"' ]] || fail "the window's class is not zorax: $class"
grep -qx 'StartupWMClass=zorax' "$root/data/zorax.desktop.in" || fail "the desktop entry names another class"
for option in --window "--fullscreen --window" ""; do
  # shellcheck disable=SC2086
  look_at_window $option
  [[ "$state" != *_NET_WM_STATE_FULLSCREEN* ]] || fail "zorax $option: fullscreen ($state)"
  width="${size%x*}"
  height="${size#*x}"
  ((width < 1024 && height < 768 && width * 3 == height * 4)) ||
    fail "zorax $option: the window is $size, not a 4:3 window smaller than the screen"
done

echo "PASS: --help, --version, refused lines, no display, no home folder, SDL_VIDEODRIVER, --fullscreen and --window"
