# Sourced by the real-window tests: a virtual X display of the test's own,
# the game started in it, its window found, its end awaited, and the clean-up.
# The test names its program (use_game) and, before it starts a display,
# sets $work (its folder) and a `fail` function; $game_pid, $window and
# $xvfb_pid are this file's.
game_pid=""
xvfb_pid=""
window=""

# use_game PATH: the program under test, in $game with its full path; ends
# the test when there is none at PATH.
use_game() {
  [[ -x "$1" ]] || { echo "FAIL: no game binary at $1"; exit 1; }
  game="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}

# need_tools TOOL...: ends the test when one is missing.
need_tools() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (run tools/setup.sh)"; exit 1; }
  done
}

# start_display WIDTHxHEIGHTxDEPTH: Xvfb picks a free number and tells it;
# DISPLAY is exported. -noreset: a server that starts afresh when its last
# client leaves refuses the game started next while it does (seen between
# two games of one test).
start_display() {
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [[ -s "$work/display" ]] && break
    kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
    sleep 0.1
  done
  [[ -s "$work/display" ]] || fail "Xvfb named no display"
  export DISPLAY=":$(tr -d '[:space:]' <"$work/display")"
}

# game_window [SECONDS] [any]: waits up to SECONDS (30 unless given: a
# loaded machine may take a while) for the window titled ZORAX of the game in
# $game_pid, or with "any" for any window of that title (Wine's belong to
# processes of its own); its id is left in $window.
game_window() {
  local seconds=${1:-30} whose=(--pid "$game_pid")
  [[ "${2:-}" == any ]] && whose=()
  window=""
  for _ in $(seq $((seconds * 10))); do
    # This process's window: one of a game run before may still be going.
    window="$(xdotool search "${whose[@]}" --name '^ZORAX$' 2>/dev/null | head -n 1 || true)"
    [[ -n "$window" ]] && return
    kill -0 "$game_pid" 2>/dev/null || fail "the game ended before its window opened"
    sleep 0.1
  done
  fail "no window titled ZORAX within $seconds seconds"
}

# start_game ARGS...: the game in the background with these arguments, its
# output in $work/out.txt and $work/err.txt, its window in $window.
start_game() {
  "$game" "$@" >"$work/out.txt" 2>"$work/err.txt" &
  game_pid=$!
  game_window
}

# wait_game SECONDS: waits that long at most for the game to end; its status
# is left in $status.
wait_game() {
  status=""
  for _ in $(seq $(($1 * 10))); do
    if ! kill -0 "$game_pid" 2>/dev/null; then
      wait "$game_pid" && status=0 || status=$?
      game_pid=""
      return
    fi
    sleep 0.1
  done
  fail "the game did not end within $1 seconds"
}

# The clean-up at the test's end: the game and the display stopped, then the
# work folder removed (kept, and named, with KEEP_WORK=1).
stop_display() {
  [[ -n "$game_pid" ]] && kill -KILL "$game_pid" 2>/dev/null || true
  [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
remove_work() {
  if [[ "${KEEP_WORK:-0}" == 1 ]]; then echo "kept $work"; else rm -rf "$work"; fi
}
