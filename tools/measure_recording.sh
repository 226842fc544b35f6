#!/usr/bin/env bash
# The cost of keeping every session: the menu and a game in play, each with
# and without its recording (--no-record), one after the other in the same
# run of tools/measure_desktop.sh; the processor use and the bytes written to
# runs/. For the size of busy games see tools/replay_sizes.sh.
#
# Usage: tools/measure_recording.sh [-s SECONDS] [path/to/zorax]   (default build/zorax, 20 s)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds=20
if [[ "${1:-}" == -s ]]; then
  seconds=$2
  shift 2
fi
game="${1:-$root/build/zorax}"
export SDL_AUDIODRIVER=dummy
unset ZORAX_RECORD
printf '%-10s %-10s %12s %12s %14s\n' "screen" "recording" "cpu %" "sched cpu %" "MB per hour"
for screen in menu play; do
  keys=""
  [[ "$screen" == play ]] && keys="Return Return"
  for mode in off on; do
    args=()
    [[ "$mode" == off ]] && args=(--no-record)
    out="$("$root/tools/measure_desktop.sh" -s "$seconds" -w 3 -k "$keys" "$game" "${args[@]}")"
    cpu="$(awk '/^cpu: / { print $2 }' <<<"$out")"
    sched="$(awk '/^cpu \(scheduler\)/ { print $3 }' <<<"$out")"
    mb="$(sed -n 's/^recorded: .*(\([0-9.]*\) MB per hour)/\1/p' <<<"$out")"
    printf '%-10s %-10s %12s %12s %14s\n' "$screen" "$mode" "$cpu" "$sched" "${mb:-0}"
  done
done
