#!/usr/bin/env bash
# Measures recordings of the real game in a virtual X display: for each game
# type a run in which the test pilot (tests/system/replay_pilot.mjs) plays
# that type twice, and one run held for a minute at the destroyed-ship
# screen (the busiest wait). Prints each recording's size, length, size per
# minute, and how long --verify took for it.
#
# Usage: tools/replay_sizes.sh [path/to/zorax]   (default build/zorax)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
game="$(cd "$(dirname "${1:-$root/build/zorax}")" && pwd)/$(basename "${1:-$root/build/zorax}")"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-sizes-XXXXXX")"
# The real-window tests' virtual display, the game's window found and the
# clean-up (display.sh), with their `fail`.
fail() {
  echo "$*" >&2
  exit 1
}
source "$root/tests/system/display.sh"
trap 'stop_display; rm -rf "$work"' EXIT
start_display 1280x1024x24
export SDL_AUDIODRIVER=dummy

printf '%-34s %9s %7s %9s %9s\n' "run" "bytes" "length" "KB/min" "verify"
measure() {
  local name="$1" plan="$2" hold="$3"
  local data="$work/$name" rec="$work/$name.zrec"
  mkdir -p "$data"
  printf 'BACKGROUND_STARS\r\n 0 \r\n' >"$data/ZORAX.CFG"
  ZORAX_DIR="$data" ZORAX_TRACE="$work/$name.trace" "$game" --record "$rec" >/dev/null 2>&1 &
  game_pid=$!
  game_window 10
  PILOT_HOLD_SECONDS="$hold" PILOT_SECONDS=600 node "$root/tests/system/replay_pilot.mjs" "$window" \
    "$work/$name.trace" "$plan" >/dev/null 2>&1 || echo "($name: the pilot gave up)"
  wait "$game_pid" || true
  game_pid=""
  local start end out bytes length seconds
  start=$(date +%s.%N)
  out="$("$game" --verify "$rec" 2>&1 || true)"
  end=$(date +%s.%N)
  bytes=$(stat -c %s "$rec")
  length="$(sed -n 's/.* steps, \([0-9]*:[0-9]*\) long$/\1/p' <<<"$out")"
  seconds=$((10#${length%%:*} * 60 + 10#${length##*:}))
  printf '%-34s %9d %7s %9.1f %8.2fs\n' "$name ($plan)" "$bytes" "$length" \
    "$(bc -l <<<"$bytes / 1024 / ($seconds / 60)")" "$(bc -l <<<"$end - $start")"
}
measure standard standard,standard 0
measure target target,target 0
measure distance distance,distance 0
measure held-at-destroyed-ship distance 60
