#!/usr/bin/env bash
# Measures the Windows program under Wine in a virtual X display, as
# tools/measure_desktop.sh measures the Linux one: its processor use over an
# interval, counting the program's own process and the wineserver that
# serves it (Wine's share of the work a Windows kernel would do).
#
#   tools/measure_wine.sh [-s SECONDS] [-w WARMUP] [-k "KEYS"] ZORAX.EXE [ARGS...]
#
#   -s SECONDS  length of the processor sample (default 10)
#   -w WARMUP   seconds between the keys and the sample (default 2)
#   -k "KEYS"   xdotool key names sent to the window first, one every 0.4 s
#               ("Return" after the title starts a Standard game)
#
# Wine's prefix is made in a temporary folder (the first start takes a
# while) unless ZORAX_WINE_PREFIX names one to reuse. Needs Xvfb, xdotool
# and Wine (tools/setup.sh installs them).
set -euo pipefail

seconds=10
warmup=2
keys=""
while getopts "s:w:k:" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    w) warmup=$OPTARG ;;
    k) keys=$OPTARG ;;
    *) sed -n '2,16p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -lt 1 || ! -f $1 ]]; then
  echo "usage: $0 [-s SECONDS] [-w WARMUP] [-k KEYS] ZORAX.EXE [ARGS...]" >&2
  exit 2
fi
exe=$(realpath "$1")
shift
for tool in Xvfb xdotool wine; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup.sh installs it)" >&2; exit 2; }
done

display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=:$display

workdir=$(mktemp -d)
export WINEPREFIX=${ZORAX_WINE_PREFIX:-$workdir/wine} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$workdir"
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$workdir/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 200); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.05
done
[[ -d $WINEPREFIX/drive_c ]] || wineboot -i >/dev/null 2>&1
wineserver -w 2>/dev/null || true

export ZORAX_DIR="Z:${workdir//\//\\}\\data"
mkdir -p "$workdir/data"
wine "$exe" "$@" >"$workdir/app.out" 2>"$workdir/app.err" &
app_pid=$!
window=""
for _ in $(seq 600); do
  window=$(xdotool search --name '^ZORAX$' 2>/dev/null | head -n 1 || true)
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "no ZORAX window within a minute" >&2; cat "$workdir/app.err" >&2; exit 1; }
sleep 1
for key in $keys; do
  xdotool key --window "$window" "$key"
  sleep 0.4
done
sleep "$warmup"

# The processes of this Wine session: the ones whose WINEPREFIX is ours.
session_pids() {
  local p
  for p in /proc/[0-9]*; do
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$WINEPREFIX" && echo "${p#/proc/}"
  done
  true
}
# utime + stime in clock ticks, per process: "pid ticks name".
ticks() {
  local p
  for p in "$@"; do
    [[ -r /proc/$p/stat ]] && awk -v p="$p" '{ print p, $14 + $15, $2 }' "/proc/$p/stat" 2>/dev/null
  done
  true
}
pids=($(session_pids))
ticks "${pids[@]}" >"$workdir/t0"
t0=$(date +%s%N)
sleep "$seconds"
ticks "${pids[@]}" >"$workdir/t1"
t1=$(date +%s%N)
clk=$(getconf CLK_TCK)
join "$workdir/t0" "$workdir/t1" | awk -v clk="$clk" -v ns=$((t1 - t0)) '
  { d = $4 - $2; name = $3; total += d; if (name ~ /wineserver/) server += d; else if (name ~ /zorax/) app += d; else other += d }
  END {
    s = ns / 1e9
    printf "cpu (program):   %.1f %% of one core over %.1f s\n", 100 * app / clk / s, s
    printf "cpu (wineserver): %.1f %% of one core\n", 100 * server / clk / s
    printf "cpu (other Wine processes): %.1f %% of one core\n", 100 * other / clk / s
    printf "cpu (all):       %.1f %% of one core\n", 100 * total / clk / s
  }'
