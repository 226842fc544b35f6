#!/usr/bin/env bash
# Ending a playback in the window: Esc and SIGTERM in the middle of a run end
# it promptly (the time from the key or signal to the end is printed); a
# playback killed outright leaves its temporary folder behind only until the
# next recording or playback starts, which clears it.
#
# Usage: tests/system/replay_stop_test.sh path/to/zorax
# Needs Xvfb and xdotool (tools/setup.sh installs them).
set -euo pipefail


source "$(dirname "$0")/display.sh"
use_game "${1:?usage: replay_stop_test.sh path/to/zorax}"
need_tools Xvfb xdotool

work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-replay-stop-XXXXXX")"
mkdir -p "$work/data" "$work/tmp"
trap 'stop_display; remove_work' EXIT
fail() {
  echo "FAIL: $*"
  [[ -s "$work/err.txt" ]] && { echo "--- err.txt:"; tail -n 20 "$work/err.txt"; }
  exit 1
}

start_display 1280x1024x24
# Playback folders go to this test's own temporary folder.
export SDL_AUDIODRIVER=dummy ZORAX_DIR="$work/data" TMPDIR="$work/tmp"

# Waits for the game to end after `$1` (a command that stops it); the time
# it took is left in $took_ms, its status in $status.
stop_game() {
  local start end
  start=$(date +%s%N)
  "$@"
  for _ in $(seq 2000); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.002
  done
  end=$(date +%s%N)
  kill -0 "$game_pid" 2>/dev/null && fail "the playback did not end within 4 s"
  took_ms=$(((end - start) / 1000000))
  wait "$game_pid" && status=0 || status=$?
  game_pid=""
}

# A run to watch: the title and the main menu for six seconds.
recording="$work/menu.zrec"
start_game --record "$recording"
sleep 6
kill -0 "$game_pid" 2>/dev/null || { wait "$game_pid"; fail "the playback ended early with status $?"; }
stop_game kill -TERM "$game_pid"
[[ -s "$recording" ]] || fail "no recording at $recording"

# Esc in the middle of the run.
start_game --replay "$recording"
sleep 2
# The key-down ends it; the key-up may find the window gone.
press_esc() {
  xdotool keydown --window "$window" Escape || fail "no playback window to press Esc in"
}
stop_game press_esc
# Let go of Esc on the display too: held there, it would repeat into the
# next window.
xdotool keyup Escape 2>/dev/null || true
[[ "$status" == 0 ]] || fail "--replay ended by Esc with status $status"
echo "Esc ended the playback in $took_ms ms"
((took_ms < 1000)) || fail "Esc took $took_ms ms to end the playback"

# SIGTERM in the middle of the run.
start_game --replay "$recording"
sleep 2
kill -0 "$game_pid" 2>/dev/null || { wait "$game_pid"; fail "the playback ended early with status $?"; }
stop_game kill -TERM "$game_pid"
[[ "$status" == 143 ]] || fail "--replay ended by SIGTERM with status $status"
echo "SIGTERM ended the playback in $took_ms ms"
((took_ms < 1000)) || fail "SIGTERM took $took_ms ms to end the playback"
compgen -G "$work/tmp/zorax-replay-*" >/dev/null && fail "a playback ended by a signal left its folder"

# Killed outright, a playback leaves its folder; the next start clears it.
start_game --replay "$recording"
sleep 1
killed="$game_pid"
compgen -G "$work/tmp/zorax-replay-$killed-*" >/dev/null || fail "no playback folder named after the program"
kill -KILL "$game_pid"
wait "$game_pid" 2>/dev/null || true
game_pid=""
compgen -G "$work/tmp/zorax-replay-$killed-*" >/dev/null || fail "the killed playback's folder is already gone"
# Someone else's (here: a running program's) folder stays.
mkdir "$work/tmp/zorax-replay-$$-keep"
"$game" --verify "$recording" >"$work/verify.txt" 2>"$work/verify.err" || fail "--verify failed: $(cat "$work/verify.err")"
compgen -G "$work/tmp/zorax-replay-$killed-*" >/dev/null && fail "the killed playback's folder was not cleared"
[[ -d "$work/tmp/zorax-replay-$$-keep" ]] || fail "the folder of a running program was cleared"
echo "PASS"
