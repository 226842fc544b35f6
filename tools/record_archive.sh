#!/usr/bin/env bash
# Adds a build's recordings to the archive (tests/recordings/revN): the test
# pilot (tests/system/replay_pilot.mjs) playing the real game in a virtual X
# display. Each session is one recording, and beside it NAME.verify holds
# what that build's own `--verify NAME.zrec` printed (and its exit status):
#   games      a game of each type, a name typed into each table
#   screens    the help (a page's key typed with Esc), the licence, the
#              settings, the tables, fullscreen twice, a Target Practice
#   held       keys held into every wait for release: the title, the menu's
#              choice, destroyed ships, game over, the name's Enter
#   pause-quit a game paused and resumed, a Standard game quit with Q and Y
#   cut        a Standard game, the program killed outright in play (the
#              .part it left, cut off at its last block)
# Recordings in the archive are never made again: run this once for a new
# rules revision, with a build of that revision, into a new folder.
#
# Usage: tools/record_archive.sh path/to/zorax tests/recordings/revN [SESSION...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
game="$(cd "$(dirname "${1:?usage: record_archive.sh GAME FOLDER}")" && pwd)/$(basename "$1")"
mkdir -p "${2:?usage: record_archive.sh GAME FOLDER}"
out="$(cd "$2" && pwd)"
shift 2
sessions=("$@")
[[ ${#sessions[@]} -gt 0 ]] || sessions=(games screens held pause-quit cut)
work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-archive-XXXXXX")"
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

# record NAME PLAN [VARIABLE=VALUE...]
record() {
  local name="$1" plan="$2"
  shift 2
  local data="$work/$name"
  mkdir -p "$data"
  [[ -e "$out/$name.zrec" ]] && { echo "$name.zrec is in the archive already: never made again" >&2; return 1; }
  ZORAX_DIR="$data" ZORAX_TRACE="$work/$name.trace" "$game" --record "$out/$name.zrec" >/dev/null 2>&1 &
  game_pid=$!
  game_window 10
  local settings=()
  for setting in "$@"; do settings+=("${setting//__PID__/$game_pid}"); done
  env "${settings[@]}" PILOT_SECONDS=900 node "$root/tests/system/replay_pilot.mjs" "$window" "$work/$name.trace" "$plan" \
    >"$work/$name.pilot" 2>&1 || {
    echo "($name: the pilot gave up: $(tail -n 1 "$work/$name.pilot"); nothing kept)"
    kill -9 "$game_pid" 2>/dev/null || true
    wait "$game_pid" 2>/dev/null || true
    rm -f "$out/$name.zrec.part" "$out/$name.zrec"
    game_pid=""
    return 0
  }
  wait "$game_pid" || true
  game_pid=""
  # A session killed outright leaves its part.
  [[ -e "$out/$name.zrec.part" ]] && mv "$out/$name.zrec.part" "$out/$name.zrec"
  local status=0
  (cd "$out" && "$game" --verify "$name.zrec" >"$name.verify" 2>"$work/$name.err") || status=$?
  echo "status $status" >>"$out/$name.verify"
  echo "$name: $(grep -h "in step" "$out/$name.verify") $(cat "$work/$name.err")"
}
for session in "${sessions[@]}"; do
  case "$session" in
    games) record games standard,target,distance ;;
    screens) record screens help,license,settings,scores,fullscreen,target ;;
    held) record held standard,distance PILOT_HELD=1 ;;
    pause-quit) record pause-quit target,standard PILOT_PAUSE=1 PILOT_QUIT=1 ;;
    cut) record cut standard PILOT_KILL=__PID__ ;;
    *) echo "no session $session" >&2; exit 2 ;;
  esac
done
du -b "$out"/*.zrec
