#!/usr/bin/env bash
# The kept runs with the real game in a real (virtual) X display:
# - a session started without options is kept in runs/ of the data folder:
#   a player (replay_pilot.mjs) plays a Standard and a Target Practice game
#   into the high-score tables; --runs lists the run with both games, the
#   rows they entered and the name typed; --verify last names them the same
#   way; --replay last shows the very same pictures;
# - --no-record and ZORAX_RECORD=0 keep nothing; a session ended by a signal
#   is kept, and numbers from --runs name the runs;
# - a runs folder that cannot be written, and a disk that fills up in the
#   middle of a session (a small tmpfs; skipped where none can be mounted),
#   leave the game playing, with one line on standard error, the saves whole
#   and the high score of the game played afterwards saved.
#
# Usage: tests/system/runs_test.sh path/to/zorax
# Needs Xvfb, xdotool and node (tools/setup.sh installs them).
set -euo pipefail

game="${1:?usage: runs_test.sh path/to/zorax}"
game="$(cd "$(dirname "$game")" && pwd)/$(basename "$game")"
here="$(cd "$(dirname "$0")" && pwd)"

source "$here/display.sh"
need_tools Xvfb xdotool node
[[ -x "$game" ]] || { echo "FAIL: no game binary at $game"; exit 1; }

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

runs_in() { find "$1/runs" -maxdepth 1 -name '*.zrec' 2>/dev/null | wc -l; }

# "points|name" of row $3 (from 1) of table $2 in the ZORAX.SCO $1.
sco_row() {
  awk -v want="$2" -v row="$3" 'BEGIN { t = -1 } { sub(/\r$/, "") } /^[0-9],16$/ { t++; n = 0; next }
    t == want { n++; if (n == 3 * row - 1) points = $1; if (n == 3 * row) { sub(/ +$/, ""); print points "|" $0; exit } }' "$1"
}

# The first row (from 1) of table $2 in the ZORAX.SCO $1 whose name starts
# with PI (the pilot's name; a busy display may repeat a letter of it).
pilot_row() {
  awk -v want="$2" 'BEGIN { t = -1 } { sub(/\r$/, "") } /^[0-9],16$/ { t++; n = 0; next }
    t == want { n++; if (n % 3 == 0 && $0 ~ /^PI/) { print n / 3; exit } }' "$1"
}

# --- Two games kept without asking -------------------------------------------
printf 'BACKGROUND_STARS\r\n 0 \r\nSCREEN\r\n 0 \r\n' >"$data/ZORAX.CFG"
ZORAX_TRACE="$work/record.trace" start_game
node "$here/replay_pilot.mjs" "$window" "$work/record.trace" standard,target >"$work/pilot.txt" 2>&1 ||
  fail "the pilot did not get through its games"
wait_game 30
[[ "$status" == 0 ]] || fail "the session ended with status $status"
[[ ! -s "$work/err.txt" ]] || fail "the session said: $(cat "$work/err.txt")"
[[ "$(runs_in "$data")" == 1 ]] || fail "runs/ holds $(runs_in "$data") runs, not one: $(ls -la "$data/runs")"
[[ -z "$(find "$data/runs" -name '*.part')" ]] || fail "a .part was left in runs/"
run_file="$(find "$data/runs" -name '*.zrec')"
[[ "$(basename "$run_file")" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.zrec$ ]] ||
  fail "the run is named $(basename "$run_file")"

standard_row="$(pilot_row "$data/ZORAX.SCO" 0)"
target_row="$(pilot_row "$data/ZORAX.SCO" 1)"
[[ -n "$standard_row" && -n "$target_row" ]] || fail "no PILOT rows in ZORAX.SCO"
IFS='|' read -r standard_score standard_name <<<"$(sco_row "$data/ZORAX.SCO" 0 "$standard_row")"
IFS='|' read -r target_score target_name <<<"$(sco_row "$data/ZORAX.SCO" 1 "$target_row")"
standard_game="Standard, score $standard_score, level [0-9]+, game over, high score row $standard_row \"$standard_name\""
target_game="Target Practice, score $target_score, game over, high score row $target_row \"$target_name\""

"$game" --runs >"$work/runs.txt" 2>&1 || fail "--runs failed"
[[ "$(wc -l <"$work/runs.txt")" == 1 ]] || fail "--runs listed not one run"
stamp="$(basename "$run_file" .zrec | sed 's/_/ /; s/\(..\)-\(..\)-\(..\)$/\1:\2:\3/')"
grep -qE "^  1  $stamp  [0-9]+:[0-9]{2}  $standard_game; $target_game$" "$work/runs.txt" ||
  fail "--runs did not list both games with the rows of ZORAX.SCO ($standard_game; $target_game)"

"$game" --verify last >"$work/verify.txt" 2>"$work/verify.err" || fail "--verify last failed"
grep -qE "^game 1: $standard_game$" "$work/verify.txt" ||
  fail "--verify last did not name the Standard row"
grep -qE "^game 2: $target_game$" "$work/verify.txt" ||
  fail "--verify last did not name the Target Practice row"
grep -q "in step to its end" "$work/verify.txt" || fail "--verify last was not in step"

# Watched again: the very same pictures, and the player's files untouched.
before="$(cd "$data" && md5sum ZORAX.CFG ZORAX.SCO)"
ZORAX_TRACE="$work/replay.trace" start_game --replay last
wait_game 400
[[ "$status" == 0 ]] || fail "--replay last ended with status $status"
cmp -s <(grep -a '^frame' "$work/record.trace") <(grep -a '^frame' "$work/replay.trace") ||
  fail "--replay last showed other pictures than the session"
[[ "$before" == "$(cd "$data" && md5sum ZORAX.CFG ZORAX.SCO)" ]] || fail "--replay changed the player's files"
[[ "$(runs_in "$data")" == 1 ]] || fail "watching a run added a run"

# --- Off by option and by environment; kept after a signal -------------------
short_session --no-record
[[ "$(runs_in "$data")" == 1 ]] || fail "--no-record kept a run"
ZORAX_RECORD=0 short_session
[[ "$(runs_in "$data")" == 1 ]] || fail "ZORAX_RECORD=0 kept a run"
sleep 1  # a second apart from the first run's name at least
short_session
[[ "$(runs_in "$data")" == 2 ]] || fail "a session ended by SIGTERM was not kept"
"$game" --runs >"$work/runs.txt" 2>&1 || fail "--runs failed"
[[ "$(wc -l <"$work/runs.txt")" == 2 ]] || fail "--runs listed not two runs"
grep -qE '^  1  .*  no game played$' "$work/runs.txt" || fail "the newest run is not first"
grep -qE "^  2  .*$standard_game; $target_game$" "$work/runs.txt" || fail "the played run is not second"
"$game" --verify 2 >"$work/verify.txt" 2>"$work/verify.err" || fail "--verify 2 failed"
grep -q "^game 2: Target Practice" "$work/verify.txt" || fail "--verify 2 did not verify the played run"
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

echo "PASS: a session kept in runs/ with its two games, rows and name listed, verified and replayed as 'last';" \
  "--no-record and ZORAX_RECORD=0 keep nothing; numbers name runs; an unwritable runs folder plays on; $full"
