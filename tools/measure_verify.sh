#!/usr/bin/env bash
# How fast recordings are checked: the wall-clock time of `zorax --verify`
# (and of the score server's check child, `zorax-server --check`, when a
# server is given) for each recording, the median of RUNS runs, as
# milliseconds and as a multiple of the recording's own length (the score
# server aims at 10,000 times real time or more). Start-up is included: it
# is part of every check.
#
# Usage: tools/measure_verify.sh [-r RUNS] [-s path/to/zorax-server] path/to/zorax RECORDING...
#   (default 10 runs; zx_make_run in tests/server makes long recordings)
set -euo pipefail
runs=10
server=""
while [[ $# -gt 0 && "$1" == -* ]]; do
  case "$1" in
    -r) runs=$2; shift 2 ;;
    -s) server="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
game="$(cd "$(dirname "${1:?usage: measure_verify.sh [-r RUNS] [-s SERVER] GAME RECORDING...}")" && pwd)/$(basename "$1")"
shift

# The median wall-clock milliseconds of RUNS runs of the command.
median_ms() {
  local times=() start end
  for ((i = 0; i < runs; i++)); do
    start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 3>/dev/null || true
    end=$EPOCHREALTIME
    times+=("$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", (b - a) * 1000 }')")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ v[NR] = $1 } END { printf "%.1f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

printf '%-28s %8s %12s %12s %12s %12s\n' recording length "verify ms" "x real" "check ms" "x real"
for rec in "$@"; do
  rec="$(cd "$(dirname "$rec")" && pwd)/$(basename "$rec")"
  # "in step to its end: N steps, M:SS long" (or H:MM:SS).
  long="$(cd "$(dirname "$rec")" && "$game" --verify "$rec" 2>/dev/null | sed -n 's/.* \([0-9:]*\) long.*/\1/p' | head -n 1)"
  seconds="$(awk -F: '{ s = 0; for (i = 1; i <= NF; i++) s = s * 60 + $i; print s }' <<<"${long:-0}")"
  verify="$(cd "$(dirname "$rec")" && median_ms "$game" --verify "$rec")"
  check="-" checkx="-"
  if [[ -n "$server" ]]; then
    check="$(median_ms "$server" --check "$rec" 30 2)"
    checkx="$(awk -v s="$seconds" -v m="$check" 'BEGIN { printf "%.0f", s * 1000 / m }')"
  fi
  printf '%-28s %8s %12s %12s %12s %12s\n' "$(basename "$rec")" "${long:-?}" "$verify" \
    "$(awk -v s="$seconds" -v m="$verify" 'BEGIN { printf "%.0f", s * 1000 / m }')" "$check" "$checkx"
done
