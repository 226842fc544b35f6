#!/usr/bin/env bash
# Records the cross-build corpus (tests/crossbuild/corpus): the test pilot
# (tests/system/replay_pilot.mjs) playing the real game in a virtual X
# display, each run as one recording: three Standard games on the large
# screen without stars; two games of each type on the small screen; a
# Distance Challenge held at the destroyed-ship screen (the busiest wait on
# the clock). About ten minutes of play in all. Run it again (and commit
# the result) after a change that makes the old recordings go out of step.
#
# Usage: tools/record_corpus.sh [path/to/zorax] [folder]
#   (default build/zorax, tests/crossbuild/corpus)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
game="$(cd "$(dirname "${1:-$root/build/zorax}")" && pwd)/$(basename "${1:-$root/build/zorax}")"
out="${2:-$root/tests/crossbuild/corpus}"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-corpus-XXXXXX")"
xvfb_pid=""
trap '[[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"' EXIT
mkdir -p "$out"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.1; done
export DISPLAY=":$(tr -d '[:space:]' <"$work/display")" SDL_AUDIODRIVER=dummy

# record NAME PLAN HOLD-SECONDS SETTINGS-LINES...
record() {
  local name="$1" plan="$2" hold="$3"
  shift 3
  local data="$work/$name"
  mkdir -p "$data"
  : >"$data/ZORAX.CFG"
  for line in "$@"; do printf '%s\r\n' "$line" >>"$data/ZORAX.CFG"; done
  ZORAX_DIR="$data" ZORAX_TRACE="$work/$name.trace" "$game" --record "$out/$name.zrec" >/dev/null 2>&1 &
  local pid=$! window=""
  for _ in $(seq 100); do
    window="$(xdotool search --pid "$pid" --name '^ZORAX$' 2>/dev/null | head -n 1 || true)"
    [[ -n "$window" ]] && break
    sleep 0.1
  done
  PILOT_HOLD_SECONDS="$hold" PILOT_SECONDS=600 node "$root/tests/system/replay_pilot.mjs" "$window" \
    "$work/$name.trace" "$plan" >/dev/null 2>&1 || echo "($name: the pilot gave up)"
  wait "$pid" || true
  "$game" --verify "$out/$name.zrec" | tail -n 1
}
record standard standard,standard,standard 0 SCREEN " 1 " BACKGROUND_STARS " 0 "
record mixed standard,target,distance,standard,target,distance 0
record held distance 40
du -b "$out"/*.zrec
