#!/usr/bin/env bash
# Measures a desktop binary in a virtual X display (Xvfb, no graphics card):
# the time from launch to its "ZORAX" window being mapped, its processor use
# (utime + stime from /proc over an interval), its peak resident memory
# (VmHWM), how fast it ends on SIGTERM, and what the session's recording in
# runs/ came to (the game keeps every session unless told --no-record).
#
#   tools/measure_desktop.sh [-s SECONDS] [-w WARMUP] [-k "KEYS"] [-S] BINARY [ARGS...]
#
#   -s SECONDS  length of the processor sample (default 10)
#   -w WARMUP   seconds between the window appearing and the sample (default 2)
#   -k "KEYS"   xdotool key names sent to the window before the warm-up, one
#               every 0.4 s ("Return Return" to leave the title and start a game)
#   -S          also press F12 before ending and report the screenshot
#
# Needs Xvfb, xdotool and a C compiler with libX11 (tools/setup.sh installs
# them: libx11-dev comes with libsdl2-dev).
set -euo pipefail

seconds=10
warmup=2
keys=""
screenshot=0
while getopts "s:w:k:S" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    w) warmup=$OPTARG ;;
    k) keys=$OPTARG ;;
    S) screenshot=1 ;;
    *) sed -n '2,17p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [[ $# -lt 1 || ! -x $1 ]]; then
  echo "usage: $0 [-s SECONDS] [-w WARMUP] [-k KEYS] [-S] BINARY [ARGS...]" >&2
  exit 2
fi
binary=$1
shift
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup.sh installs it)" >&2; exit 2; }
done

# A free display number.
display=90
while [[ -e /tmp/.X11-unix/X$display || -e /tmp/.X$display-lock ]]; do display=$((display + 1)); done
export DISPLAY=:$display

workdir=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [[ -n $app_pid ]] && kill -KILL "$app_pid" 2>/dev/null || true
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
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "Xvfb did not start" >&2; exit 1; }

now_ms() { echo $(($(date +%s%N) / 1000000)); }
# utime + stime of a process, in clock ticks; user_ticks: utime alone.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
user_ticks() { awk '{ print $14 }' "/proc/$1/stat"; }
# Time on the processor in nanoseconds, all threads, as the scheduler counts it:
# exact, where utime and stime are sampled at each timer tick (noisy over a
# few seconds for a program that runs a few percent of the time).
run_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ sum += $1 } END { printf "%.0f", sum }'; }
status_kb() { awk -v key="$2:" '$1 == key { print $2 }' "/proc/$1/status"; }

# Screenshots land in a folder of their own.
export ZORAX_DIR=$workdir/data
mkdir -p "$ZORAX_DIR"

# A watcher that reports the moment the window is mapped: polling with
# xdotool takes tens of milliseconds a look, too coarse here.
cat >"$workdir/watch.c" <<'EOF_C'
#include <X11/Xlib.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
int main(void) {
  Display* d = XOpenDisplay(NULL);
  if (!d) return 1;
  XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
  XSync(d, False);
  puts("ready");
  fflush(stdout);
  for (;;) {
    XEvent e;
    XNextEvent(d, &e);
    if (e.type != MapNotify || e.xmap.override_redirect) continue;
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    char* name = NULL;
    int ours = XFetchName(d, e.xmap.window, &name) && name && strcmp(name, "ZORAX") == 0;
    if (!ours) continue;
    printf("%lld %lu\n", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec, (unsigned long)e.xmap.window);
    fflush(stdout);
    return 0;
  }
}
EOF_C
cc -O1 -o "$workdir/watch" "$workdir/watch.c" -lX11 || { echo "cannot build the window watcher (needs libx11-dev)" >&2; exit 2; }
mkfifo "$workdir/watch.fifo"
"$workdir/watch" >"$workdir/watch.fifo" &
watch_pid=$!
exec 3<"$workdir/watch.fifo"
read -r -t 10 ready <&3 || { echo "the window watcher did not start" >&2; exit 1; }

start=$(date +%s%N)
"$binary" "$@" >"$workdir/app.out" 2>"$workdir/app.err" &
app_pid=$!
if ! read -r -t 10 mapped window <&3; then
  echo "no ZORAX window within 10 s:" >&2
  cat "$workdir/app.err" >&2
  exit 1
fi
exec 3<&-
wait "$watch_pid" 2>/dev/null || true
echo "time to window:  $(((mapped - start) / 1000000)) ms (launch to mapped)"
geometry=$(xdotool getwindowgeometry "$window" | awk '/Geometry/ { print $2 }')
echo "window size:     $geometry"

for key in $keys; do
  xdotool key --window "$window" "$key"
  sleep 0.4
done
sleep "$warmup"

clk=$(getconf CLK_TCK)
a0=$(cpu_ticks "$app_pid")
u0=$(user_ticks "$app_pid")
r0=$(run_ns "$app_pid")
x0=$(cpu_ticks "$xvfb_pid")
t0=$(date +%s%N)
sleep "$seconds"
a1=$(cpu_ticks "$app_pid")
u1=$(user_ticks "$app_pid")
r1=$(run_ns "$app_pid")
x1=$(cpu_ticks "$xvfb_pid")
t1=$(date +%s%N)
awk -v a=$((a1 - a0)) -v u=$((u1 - u0)) -v r=$((r1 - r0)) -v x=$((x1 - x0)) -v clk="$clk" -v ns=$((t1 - t0)) 'BEGIN {
  s = ns / 1e9
  printf "cpu:             %.1f %% of one core over %.1f s (user %.1f %%, system %.1f %%)\n", 100 * a / clk / s, s,
    100 * u / clk / s, 100 * (a - u) / clk / s
  printf "cpu (scheduler): %.2f %% of one core (exact time on the processor)\n", 100 * r / ns
  printf "x server cpu:    %.1f %% of one core (the display'"'"'s share, not the program'"'"'s)\n", 100 * x / clk / s
}'
hwm=$(status_kb "$app_pid" VmHWM)
rss=$(status_kb "$app_pid" VmRSS)
awk -v h="$hwm" -v r="$rss" 'BEGIN { printf "peak resident:   %.1f MB (now %.1f MB)\n", h / 1024, r / 1024 }'

if ((screenshot)); then
  xdotool key --window "$window" F12
  sleep 0.5
  shot=$(ls "$ZORAX_DIR"/ZORAX*.PNG 2>/dev/null | head -n 1 || true)
  if [[ -n $shot ]]; then
    mkdir -p /tmp/zorax_measure
    cp "$shot" /tmp/zorax_measure/
    echo "screenshot:      /tmp/zorax_measure/$(basename "$shot")"
  else
    echo "screenshot:      none written"
  fi
fi

stop=$(now_ms)
kill -TERM "$app_pid"
status=0
for _ in $(seq 500); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.01
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "exit on SIGTERM: still running after 5 s"
else
  wait "$app_pid" || status=$?
  echo "exit on SIGTERM: status $status after $(($(now_ms) - stop)) ms"
fi
app_pid=""
recorded=$( (find "$ZORAX_DIR/runs" -name '*.zrec' -printf '%s\n' 2>/dev/null || true) | awk '{ s += $1 } END { print s + 0 }')
if ((recorded > 0)); then
  awk -v b="$recorded" -v ns=$(($(date +%s%N) - start)) 'BEGIN {
    printf "recorded:        %d bytes in runs/ over %.1f s (%.2f MB per hour)\n", b, ns / 1e9, b / (ns / 1e9) * 3600 / 1e6 }'
else
  echo "recorded:        nothing in runs/"
fi
