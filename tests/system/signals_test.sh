#!/usr/bin/env bash
# The real game in a virtual X display, ended by SIGTERM and by SIGINT in the
# middle of a game and while the fatal-error screen is held: it ends within
# a second or two (with status 128 + the signal, or 1 after a fatal error),
# and the files saved before are byte for byte what they were.
#
# Usage: tests/system/signals_test.sh path/to/zorax
# Needs Xvfb and xdotool (tools/setup.sh installs them).
set -euo pipefail


source "$(dirname "$0")/display.sh"
use_game "${1:?usage: signals_test.sh path/to/zorax}"
need_tools Xvfb xdotool

work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-signals-XXXXXX")"
trap 'stop_display; remove_work' EXIT

fail() {
  echo "FAIL: $*"
  echo "--- game errors:"; cat "$work/err.txt" 2>/dev/null || true
  exit 1
}

start_display 1024x768x24
# A game built with the sanitizers: the desktop's own libraries leak a little
# at exit, which would turn every status into 1.
export ASAN_OPTIONS=detect_leaks=0

# Starts the game on a data folder holding these settings and scores.
start_on() {
  local data=$1 settings=$2
  mkdir -p "$data"
  printf '%b' "$settings" >"$data/ZORAX.CFG"
  printf '1\r\n0,1\r\n2026-01-02 03:04\r\n 500 \r\nOLD SCORE     \r\n' >"$data/ZORAX.SCO"
  cp "$data/ZORAX.CFG" "$work/cfg.before"
  cp "$data/ZORAX.SCO" "$work/sco.before"
  ZORAX_DIR="$data" SDL_AUDIODRIVER=dummy "$game" >"$work/out.txt" 2>"$work/err.txt" &
  game_pid=$!
}

# Sends the signal and checks how fast and with what status the game ended.
end_with() {
  local signal=$1 expected=$2 data=$3 what=$4
  kill -0 "$game_pid" 2>/dev/null || fail "$what: the game had already ended"
  local start=$(date +%s%N)
  kill "-$signal" "$game_pid"
  local status=0
  for _ in $(seq 50); do
    kill -0 "$game_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$game_pid" 2>/dev/null && fail "$what: still running 2.5 s after SIG$signal"
  wait "$game_pid" || status=$?
  game_pid=""
  local ms=$((($(date +%s%N) - start) / 1000000))
  [[ $status -eq $expected ]] || fail "$what: status $status after SIG$signal, not $expected"
  cmp -s "$work/cfg.before" "$data/ZORAX.CFG" || fail "$what: the settings file changed"
  cmp -s "$work/sco.before" "$data/ZORAX.SCO" || fail "$what: the high-score file changed"
  [[ -z "$(find "$data" -name '*.tmp')" ]] || fail "$what: a temporary file was left"
  echo "ok: $what: SIG$signal ended the game in $ms ms, status $status, files unchanged"
}

stars_off='BACKGROUND_STARS\r\n 0 \r\n'
for pair in TERM:15 INT:2; do
  signal=${pair%%:*}
  number=${pair##*:}
  # In the middle of a Standard game: Enter at the title, Enter on the menu.
  start_on "$work/play-$signal" "$stars_off"
  game_window
  sleep 1
  xdotool key --window "$window" Return
  sleep 1
  xdotool key --window "$window" Return
  sleep 0.5
  xdotool key --window "$window" w
  sleep 1.5
  end_with "$signal" $((128 + number)) "$work/play-$signal" "mid-game"

  # While the fatal-error screen is held (a settings file whose last key
  # has no value line ends the program with error 62): the signal cuts the
  # hold short, and the run still ends as the failure it was.
  start_on "$work/fatal-$signal" 'SOUND\r\n0\r\nDEADZONES\r\n'
  for _ in $(seq 300); do
    grep -q "Error code: 62" "$work/err.txt" 2>/dev/null && break
    sleep 0.1
  done
  grep -q "Error code: 62" "$work/err.txt" || fail "no fatal-error screen"
  end_with "$signal" 1 "$work/fatal-$signal" "fatal-error screen"
done
echo "signals: all passed"
