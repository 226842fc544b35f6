#!/usr/bin/env bash
# Every finished game counts at once, with the real game in a real (virtual)
# X display and a real score server on loopback:
# - while a session goes on, `zorax --submit last` sends the session being
#   recorded (its .part) and the server verifies the game it has finished,
#   with the name typed into its row, and says where the rest was cut off;
# - the session killed outright right after that game is, once its .part
#   has become a run, listed by --runs as cut off with the row ZORAX.SCO
#   holds.
#
# Usage: tests/system/submit_test.sh path/to/zorax path/to/zorax-server
# Needs Xvfb, xdotool and node (tools/setup.sh installs them).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

source "$here/display.sh"
source "$here/data_folder.sh"
source "$here/score_server.sh"
use_game "${1:?usage: submit_test.sh path/to/zorax path/to/zorax-server}"
server="${2:?usage: submit_test.sh path/to/zorax path/to/zorax-server}"
need_tools Xvfb xdotool node

work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-submit-test-XXXXXX")"
data="$work/data"
mkdir -p "$data" "$work/server"
server_pid=""
pilot_pid=""

cleanup() {
  [[ -n "$pilot_pid" ]] && kill "$pilot_pid" 2>/dev/null || true
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  stop_display
  remove_work
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in out.txt err.txt pilot.txt submit.txt submit.err runs.txt server.log; do
    [[ -s "$work/$f" ]] && { echo "--- $f:"; tail -n 20 "$work/$f"; }
  done
  exit 1
}

# The score server on a free loopback port.
start_score_server "$server" "$work/server" "$work/server.log"

start_display 1280x1024x24
export SDL_AUDIODRIVER=dummy ZORAX_DIR="$data"
unset ZORAX_RECORD

# --- A session going on -----------------------------------------------------
# Menu stars off and the small screen: a quiet picture for the pilot.
printf 'BACKGROUND_STARS\r\n 0 \r\nSCREEN\r\n 0 \r\n' >"$data/ZORAX.CFG"
ZORAX_TRACE="$work/session.trace" start_game
PILOT_SECONDS=240 node "$here/replay_pilot.mjs" "$window" "$work/session.trace" distance,distance \
  >"$work/pilot.txt" 2>&1 &
pilot_pid=$!
# The first game's name is saved: the game's row is in ZORAX.SCO.
row=""
for _ in $(seq 1800); do
  [[ -f "$data/ZORAX.SCO" ]] && row="$(pilot_row "$data/ZORAX.SCO" 2)"
  [[ -n "$row" ]] && break
  kill -0 "$game_pid" 2>/dev/null || fail "the session ended before its first game was over"
  sleep 0.1
done
[[ -n "$row" ]] || fail "the pilot's Distance Challenge entered no table in 180 s"
saved="$(sco_row "$data/ZORAX.SCO" 2 "$row")"
kill -0 "$game_pid" 2>/dev/null || fail "the session ended with its first game"

set +e
"$game" --submit last --server "$url" --name LATER >"$work/submit.txt" 2>"$work/submit.err"
s=$?
set -e
kill -0 "$game_pid" 2>/dev/null || fail "the session did not go on while its run was sent"
[[ "$s" == 0 ]] || fail "--submit last during the session: status $s"
head -n 1 "$work/submit.txt" | grep -q "\.zrec\.part: verified by $url$" ||
  fail "--submit last did not send the session being recorded"
grep -qE "^game 1: Distance Challenge, score ${saved%%|*}, distance [0-9.]+, game over \(${saved#*|}\)$" \
  "$work/submit.txt" || fail "the first game is not verified with its row ($saved)"
grep -qE '^cut off after game 1: .*byte [0-9]+' "$work/submit.txt" ||
  fail "the verdict does not say where the run was cut off"
grep -q '^game 2: ' "$work/submit.txt" && fail "a game not finished was verified"
id="$(sed -n 's|^run: .*/api/runs/\([0-9a-f]*\)$|\1|p' "$work/submit.txt")"
python3 - "$url" "$id" "${saved%%|*}" "${saved#*|}" <<'EOF' || fail "the server's table does not hold the game"
import json, sys, urllib.request
url, run, score, name = sys.argv[1:]
table = json.load(urllib.request.urlopen(url + "/api/tables/distance-challenge", timeout=30))
rows = [(r["score"], r["name"]) for r in table if r["run"] == run]
sys.exit(0 if rows == [(int(score), name)] else "table rows of the run: %s" % rows)
EOF

# --- The session killed outright --------------------------------------------
# What it wrote stays as its .part: the finished game and its row.
kill -KILL "$game_pid"
wait "$game_pid" 2>/dev/null || true
game_pid=""
kill "$pilot_pid" 2>/dev/null || true
wait "$pilot_pid" 2>/dev/null || true
pilot_pid=""
part="$(find "$data/runs" -name '*.zrec.part')"
[[ -n "$part" ]] || fail "the killed session left no .part"
# Left alone for a minute, it becomes a run when the next session starts.
touch -d '2 minutes ago' "$part"
start_game --no-record
sleep 2
kill -TERM "$game_pid"
wait_game 10
start_game
sleep 2
kill -TERM "$game_pid"
wait_game 10
"$game" --runs >"$work/runs.txt" 2>&1 || fail "--runs failed"
stamp="$(run_stamp "${part%.part}")"
grep -qE "^  2  $stamp  [0-9:]+ \(cut off\)  Distance Challenge, score ${saved%%|*}, distance [0-9.]+, game over, high score row $row \"${saved#*|}\"" \
  "$work/runs.txt" || fail "--runs does not show the cut-off run with its row $row ($saved)"

echo "PASS: --submit last sent the session going on, its finished game verified with its row; the killed session is listed cut off with its row"
