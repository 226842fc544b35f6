#!/usr/bin/env bash
# The kept runs with the real game in a real (virtual) X display (a session
# with two games played into the tables, listed, verified and watched as
# "last", is replay_test.sh's):
# - --no-record and ZORAX_RECORD=0 keep nothing; a session ended by a signal
#   is kept, and numbers from --runs name the runs, newest first;
# - a runs folder that cannot be written, and a disk that fills up in the
#   middle of a session (a small tmpfs; skipped where none can be mounted),
#   leave the game playing, with one line on standard error, the saves whole
#   and the high score of the game played afterwards saved.
#
# Usage: tests/system/runs_test.sh path/to/zorax
# Needs Xvfb, xdotool and node (tools/setup.sh installs them).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

source "$here/display.sh"
source "$here/data_folder.sh"
use_game "${1:?usage: runs_test.sh path/to/zorax}"
need_tools Xvfb xdotool node

work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-runs-test-XXXXXX")"
data="$work/data"
small="$work/small"
mkdir -p "$data" "$small"
mounted=0

cleanup() {
  stop_display
  [[ "$mounted" == 1 ]] && umount "$small" 2>/dev/null || true
  remove_work
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in out.txt err.txt pilot.txt runs.txt verify.txt verify.err; do
    [[ -s "$work/$f" ]] && { echo "--- $f:"; tail -n 20 "$work/$f"; }
  done
  exit 1
}

start_display 1280x1024x24
export SDL_AUDIODRIVER=dummy ZORAX_DIR="$data"
unset ZORAX_RECORD

# A short session ended by SIGTERM, started with these arguments.
short_session() {
  start_game "$@"
  sleep 3
  kill -TERM "$game_pid"
  wait_game 10
}

# --- Off by option and by environment; kept after a signal -------------------
short_session --no-record
[[ "$(runs_in "$data")" == 0 ]] || fail "--no-record kept a run"
ZORAX_RECORD=0 short_session
[[ "$(runs_in "$data")" == 0 ]] || fail "ZORAX_RECORD=0 kept a run"
short_session
[[ "$(runs_in "$data")" == 1 ]] || fail "a session ended by SIGTERM was not kept"
first="$(find "$data/runs" -name '*.zrec')"
sleep 1  # a second apart from the first run's name at least
short_session
[[ "$(runs_in "$data")" == 2 ]] || fail "a second session ended by SIGTERM was not kept"
"$game" --runs >"$work/runs.txt" 2>&1 || fail "--runs failed"
[[ "$(wc -l <"$work/runs.txt")" == 2 ]] || fail "--runs listed not two runs"
stamp="$(run_stamp "$first")"
grep -qE '^  1  .*  no game played$' "$work/runs.txt" || fail "--runs: $(cat "$work/runs.txt")"
grep -qE "^  2  $stamp  .*  no game played$" "$work/runs.txt" || fail "the first run is not second"
"$game" --verify 2 >"$work/verify.txt" 2>"$work/verify.err" || fail "--verify 2 failed"
grep -q "^$first: recorded by zorax" "$work/verify.txt" || fail "--verify 2 did not verify the first run"
set +e
"$game" --verify 3 >/dev/null 2>"$work/verify.err"
s=$?
set -e
[[ "$s" == 1 && "$(cat "$work/verify.err")" == "zorax: no run 3: 2 kept (zorax --runs lists them)" ]] ||
  fail "--verify 3: status $s, $(cat "$work/verify.err")"

# --- A runs folder that cannot be written -------------------------------------
mkdir -p "$work/blocked"
: >"$work/blocked/runs"
ZORAX_DIR="$work/blocked" start_game
sleep 3
kill -0 "$game_pid" 2>/dev/null || fail "the game stopped over a runs folder it cannot write"
kill -TERM "$game_pid"
wait_game 10
[[ "$(wc -l <"$work/err.txt")" == 1 ]] && grep -q "^zorax: this session is not recorded: " "$work/err.txt" ||
  fail "an unwritable runs folder: $(cat "$work/err.txt")"

# --- The disk fills up in the middle of a session ------------------------------
if mount -t tmpfs -o size=512k tmpfs "$small" 2>/dev/null; then
  mounted=1
  printf 'BACKGROUND_STARS\r\n 0 \r\nSCREEN\r\n 0 \r\n' >"$small/ZORAX.CFG"
  cfg="$(md5sum <"$small/ZORAX.CFG")"
  ZORAX_DIR="$small" ZORAX_TRACE="$work/full.trace" start_game
  sleep 2
  dd if=/dev/zero of="$small/filler" bs=4k >/dev/null 2>&1 || true
  # The last page of the recording takes a few more blocks before a write
  # finds no room.
  for _ in $(seq 600); do
    grep -q "not recorded" "$work/err.txt" && break
    sleep 0.1
  done
  grep -q "^zorax: this session is not recorded: .*No space left on device$" "$work/err.txt" ||
    fail "a full disk: $(cat "$work/err.txt")"
  kill -0 "$game_pid" 2>/dev/null || fail "the game stopped when the disk filled up"
  [[ -z "$(find "$small/runs" -name '*.part')" ]] || fail "the dropped recording was left on the full disk"
  [[ "$(md5sum <"$small/ZORAX.CFG")" == "$cfg" ]] || fail "the settings changed on the full disk"
  rm -f "$small/filler"
  # The game goes on: a game played to a high score is saved.
  node "$here/replay_pilot.mjs" "$window" "$work/full.trace" standard >"$work/pilot.txt" 2>&1 ||
    fail "the pilot could not play on after the disk filled up"
  wait_game 30
  [[ "$status" == 0 ]] || fail "the session on the full disk ended with status $status"
  [[ "$(wc -l <"$work/err.txt")" == 1 ]] || fail "more than one line on stderr: $(cat "$work/err.txt")"
  [[ -n "$(pilot_row "$small/ZORAX.SCO" 0)" ]] || fail "the high score after the full disk was not saved"
  [[ "$(runs_in "$small")" == 0 ]] || fail "a run was kept from the full disk"
  full="full disk dropped the recording and played on"
else
  full="full disk SKIPPED (no tmpfs can be mounted here)"
  echo "SKIP: the full-disk case needs to mount a tmpfs (as root)"
fi

echo "PASS: --no-record and ZORAX_RECORD=0 keep nothing; numbers name runs; an unwritable runs folder plays on; $full"
