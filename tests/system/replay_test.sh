#!/usr/bin/env bash
# Recordings with the real game in a real (virtual) X display. A player at
# the keyboard (replay_pilot.mjs, typing with xdotool) plays a Standard game
# that scores and loses ships, and a Target Practice game, both into the
# high-score tables, in a session started without options: it is kept in
# runs/ of the data folder. Then:
# - --runs lists the run with both games, the rows they entered and the
#   name typed;
# - --verify last names them the same way and reports the scores the
#   game-over screens showed and the high-score file kept, in step to the end;
# - --replay last in the window shows the very same pictures, frame for
#   frame (the game writes a CRC-32 of each to ZORAX_TRACE), on the
#   recording's own settings although the player's now differ, and leaves
#   the player's files (and runs/) as they were; F12 still saves a
#   screenshot, Esc ends it;
# - --record FILE records into the file named and says so;
# - a recording cut in the middle verifies up to where it stops and says
#   where, and so does the .part file of a session killed outright; a damaged
#   file gets one line and status 1.
#
# runs_test.sh has the rest of the kept runs.
#
# Usage: tests/system/replay_test.sh path/to/zorax
# Needs Xvfb, xdotool and node (tools/setup.sh installs them).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"

source "$here/display.sh"
source "$here/data_folder.sh"
use_game "${1:?usage: replay_test.sh path/to/zorax}"
need_tools Xvfb xdotool node

work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-replay-test-XXXXXX")"
data="$work/data"
mkdir -p "$data"
trap 'stop_display; remove_work' EXIT

fail() {
  echo "FAIL: $*"
  for f in out.txt err.txt pilot.txt verify.txt verify.err replay.err; do
    [[ -s "$work/$f" ]] && { echo "--- $f:"; tail -n 20 "$work/$f"; }
  done
  exit 1
}

start_display 1280x1024x24
export SDL_AUDIODRIVER=dummy ZORAX_DIR="$data"
unset ZORAX_RECORD

# --- Recording ---------------------------------------------------------------
# Menu stars off, the small screen mode.
printf 'BACKGROUND_STARS\r\n 0 \r\nSCREEN\r\n 0 \r\n' >"$data/ZORAX.CFG"
ZORAX_TRACE="$work/record.trace" start_game
node "$here/replay_pilot.mjs" "$window" "$work/record.trace" standard,target >"$work/pilot.txt" 2>&1 ||
  fail "the pilot did not get through its games"
wait_game 30
[[ "$status" == 0 ]] || fail "the recording session ended with status $status"
[[ ! -s "$work/err.txt" ]] || fail "the session said: $(cat "$work/err.txt")"
[[ "$(runs_in "$data")" == 1 ]] || fail "runs/ holds $(runs_in "$data") runs, not one: $(ls -la "$data/runs")"
[[ -z "$(find "$data/runs" -name '*.part')" ]] || fail "a .part was left in runs/"
recording="$(find "$data/runs" -name '*.zrec')"
[[ "$(basename "$recording")" =~ ^[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}\.zrec$ ]] ||
  fail "the run is named $(basename "$recording")"

# What the game-over screens showed: "Score: N" after "GAME OVER".
shown=($(awk '/^frame / { over = index($0, "| GAME OVER / Score: ") > 0
                            if (over && !before) { sub(/.*GAME OVER \/ Score: /, ""); print $1 }
                            before = over }' "$work/record.trace"))
[[ ${#shown[@]} -ge 2 ]] || fail "the trace shows ${#shown[@]} game-over screens, not two"
grep -aq '^frame [0-9]* [0-9x]* [0-9a-f]* dead ' "$work/record.trace" || fail "no ship was lost"

# --- Verifying -----------------------------------------------------------------
set +e
"$game" --verify last >"$work/verify.txt" 2>"$work/verify.err"
verify_status=$?
set -e
[[ "$verify_status" == 0 ]] || fail "--verify ended with status $verify_status"
[[ ! -s "$work/verify.err" ]] || fail "--verify complained"
grep -q "in step to its end" "$work/verify.txt" || fail "--verify did not say it ran in step"
# The last Standard game and the last Target Practice game reported.
standard="$(grep -E '^game [0-9]+: Standard, score [0-9]+, level [0-9]+, game over(, high score row [0-9]+ "[^"]*")?$' "$work/verify.txt" | tail -n 1 |
  sed 's/^game [0-9]*: [A-Za-z ]*, score \([0-9]*\),.*/\1/')"
target="$(grep -E '^game [0-9]+: Target Practice, score [0-9]+, game over(, high score row [0-9]+ "[^"]*")?$' "$work/verify.txt" | tail -n 1 |
  sed 's/^game [0-9]*: [A-Za-z ]*, score \([0-9]*\),.*/\1/')"
[[ -n "$standard" && -n "$target" ]] || fail "--verify did not report a Standard and a Target Practice game"
((standard > 0)) || fail "the Standard game scored nothing"
((target > 0)) || fail "the Target Practice game scored nothing"
reported=($(sed -n 's/^game [0-9]*: [A-Za-z ]*, score \([0-9]*\),.*/\1/p' "$work/verify.txt"))
[[ "${reported[*]}" == "${shown[*]}" ]] ||
  fail "--verify reported scores ${reported[*]}, the game-over screens showed ${shown[*]}"
# The high-score tables: the pilot's rows in the Standard table and in the
# Target Practice table hold those scores, and both games name the row they
# entered and the name typed there, in --verify last and in --runs.
standard_row="$(pilot_row "$data/ZORAX.SCO" 0)"
target_row="$(pilot_row "$data/ZORAX.SCO" 1)"
[[ -n "$standard_row" && -n "$target_row" ]] || fail "no PILOT rows in ZORAX.SCO"
IFS='|' read -r standard_score standard_name <<<"$(sco_row "$data/ZORAX.SCO" 0 "$standard_row")"
IFS='|' read -r target_score target_name <<<"$(sco_row "$data/ZORAX.SCO" 1 "$target_row")"
[[ "$standard_score" == "$standard" ]] || fail "the pilot's Standard row holds $standard_score, not $standard"
[[ "$target_score" == "$target" ]] || fail "the pilot's Target Practice row holds $target_score, not $target"
standard_game="Standard, score $standard_score, level [0-9]+, game over, high score row $standard_row \"$standard_name\""
target_game="Target Practice, score $target_score, game over, high score row $target_row \"$target_name\""
grep -qE "^game [0-9]+: $standard_game$" "$work/verify.txt" || fail "--verify last did not name the Standard row"
grep -qE "^game [0-9]+: $target_game$" "$work/verify.txt" || fail "--verify last did not name the Target Practice row"
"$game" --runs >"$work/runs.txt" 2>&1 || fail "--runs failed"
[[ "$(wc -l <"$work/runs.txt")" == 1 ]] || fail "--runs listed not one run"
stamp="$(run_stamp "$recording")"
# (A game that scored nothing was played again: it stands before.)
grep -qE "^  1  $stamp  [0-9]+:[0-9]{2}  (.*; )?$standard_game; (.*; )?$target_game$" "$work/runs.txt" ||
  fail "--runs did not list both games with the rows of ZORAX.SCO ($standard_game; $target_game)"

# --- Watching ----------------------------------------------------------------
# The player's settings now differ (the large screen mode, no sound); the
# playback must not read them, nor write any of the player's files.
printf 'SCREEN\r\n 1 \r\nSOUND\r\n 0 \r\n' >"$data/ZORAX.CFG"
before="$(cd "$data" && md5sum ZORAX.CFG ZORAX.SCO)"
ZORAX_TRACE="$work/replay.trace" start_game --replay last
# A few keys of the player's do nothing to the game; F12 takes a screenshot.
sleep 5
for k in Return q Down space; do xdotool key --window "$window" "$k" 2>/dev/null || true; done
xdotool key --window "$window" F12 2>/dev/null || true
wait_game 400
[[ "$status" == 0 ]] || { cp "$work/err.txt" "$work/replay.err"; fail "--replay ended with status $status"; }
cmp -s <(grep -a '^frame' "$work/record.trace") <(grep -a '^frame' "$work/replay.trace") ||
  fail "--replay showed other pictures than the recording session: $(diff <(grep -a '^frame' "$work/record.trace") <(grep -a '^frame' "$work/replay.trace") | head -n 4)"
cmp -s "$work/record.trace" "$work/replay.trace" || fail "the replay's game went otherwise than the recorded one"
after="$(cd "$data" && md5sum ZORAX.CFG ZORAX.SCO)"
[[ "$before" == "$after" ]] || fail "--replay changed the player's files"
[[ "$(runs_in "$data")" == 1 ]] || fail "watching a run added a run"
[[ -s "$data/ZORAX000.PNG" ]] || fail "F12 during the replay saved no screenshot in the player's folder"
# The recording's small screen mode, not the player's large one.
size="$(od -An -tu1 -j16 -N8 "$data/ZORAX000.PNG" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }')"
[[ "$size" == "320x200" ]] || fail "the replay's screenshot is $size, not the recording's 320x200"

# Esc ends a replay at once.
ZORAX_TRACE="$work/escaped.trace" start_game --replay "$recording"
sleep 4
# The replay ends at the key press; its window may be gone before the
# release reaches it.
xdotool keydown --window "$window" Escape || fail "no replay window to press Esc in"
xdotool keyup --window "$window" Escape 2>/dev/null || true
wait_game 5
[[ "$status" == 0 ]] || fail "--replay ended by Esc with status $status"
n="$(grep -ac '^frame' "$work/escaped.trace")"
((n > 10 && n < $(grep -ac '^frame' "$work/record.trace"))) || fail "Esc: $n pictures shown"
cmp -s <(grep -a '^frame' "$work/escaped.trace") <(grep -a '^frame' "$work/record.trace" | head -n "$n") ||
  fail "the replay ended by Esc showed other pictures than the recording"

# --- Cut and damaged files -----------------------------------------------------
bytes=$(stat -c %s "$recording")
cut="$work/cut.zrec"
head -c $((bytes * 3 / 4)) "$recording" >"$cut"
set +e
"$game" --verify "$cut" >"$work/verify.txt" 2>"$work/verify.err"
verify_status=$?
set -e
[[ "$verify_status" == 1 ]] || fail "a cut recording verified with status $verify_status"
[[ "$(wc -l <"$work/verify.err")" == 1 ]] || fail "a cut recording gave not one line on stderr"
grep -qE "cut off at byte $((bytes * 3 / 4)), (inside the block|in the head of the block)|stops after step [0-9]+ \(byte [0-9]+\) without its end" \
  "$work/verify.err" || fail "a cut recording did not say where it stops: $(cat "$work/verify.err")"
grep -q "^game 1: Standard, score $standard, level" "$work/verify.txt" || fail "the cut recording lost its first game"
grep -q "NOT in step to its end: stopped after " "$work/verify.txt" || fail "the cut recording passed as whole"

# --record FILE: a session left from its menu is in the file named, and says so.
start_game --record "$work/menu.zrec"
sleep 4
xdotool key --window "$window" q 2>/dev/null || true
sleep 0.5
xdotool key --window "$window" space 2>/dev/null || true
wait_game 10
[[ "$status" == 0 ]] || fail "the session recorded with --record ended with status $status"
grep -q "^zorax: recorded into $work/menu.zrec$" "$work/err.txt" || fail "--record did not say where: $(cat "$work/err.txt")"
[[ -s "$work/menu.zrec" && ! -e "$work/menu.zrec.part" ]] || fail "no recording at $work/menu.zrec"
[[ "$(runs_in "$data")" == 1 ]] || fail "a session recorded with --record was kept in runs/ as well"

# A recording session killed outright leaves FILE.part, which verifies up to
# its last block (one every two seconds) and says it has no end.
start_game --record "$work/killed.zrec"
sleep 5
kill -KILL "$game_pid"
wait "$game_pid" 2>/dev/null || true
game_pid=""
[[ -s "$work/killed.zrec.part" && ! -e "$work/killed.zrec" ]] || fail "a killed recording left no killed.zrec.part"
set +e
"$game" --verify "$work/killed.zrec.part" >"$work/verify.txt" 2>"$work/verify.err"
verify_status=$?
set -e
[[ "$verify_status" == 1 ]] || fail "a killed recording verified with status $verify_status"
grep -qE "stops after step [1-9][0-9]* \(byte [0-9]+\) without its end" "$work/verify.err" ||
  fail "a killed recording did not say where it stops: $(cat "$work/verify.err")"
grep -qE "NOT in step to its end: stopped after [1-9][0-9]* steps" "$work/verify.txt" ||
  fail "a killed recording did not play up to its last block"

printf 'ZORAXREC\x07\x00' >"$work/future.zrec"
for bad in "$work/future.zrec" "$data/ZORAX.CFG" /nonexistent.zrec; do
  for action in --verify --replay; do
    set +e
    "$game" "$action" "$bad" >/dev/null 2>"$work/verify.err"
    s=$?
    set -e
    [[ "$s" == 1 && "$(wc -l <"$work/verify.err")" == 1 ]] || fail "$action $bad: status $s, $(cat "$work/verify.err")"
  done
done
grep -q "made by a later version of ZORAX (recording format 7), newer than this program" <("$game" --verify "$work/future.zrec" 2>&1 || true) || fail "no word of the newer format"

echo "PASS: recorded a Standard game (score $standard) and a Target Practice game (score $target) in a real window," \
  "verified them, replayed them frame for frame ($(grep -ac '^frame' "$work/record.trace") pictures), cut and damaged files refused"
