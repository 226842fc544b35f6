#!/usr/bin/env bash
# The Windows program (make windows) under Wine, in a virtual X display,
# next to the Linux program:
# - --help and --version print what the Linux program prints, status 0; a
#   bad option exits 2 with the same words; the zip's README.txt mentions
#   every option --help names;
# - its window opens titled ZORAX; F12 on the main menu saves the very
#   picture the Linux window saves (the golden);
# - a settings change is saved into ZORAX_DIR, byte for byte the file the
#   Linux program writes, and read back by the next start;
# - those sessions are kept in runs/ there, and --runs lists them;
# - a recording the Linux program made (a pilot at the keyboard plays a
#   Distance Challenge game) --verifies with the same output and status,
#   and --replay shows the same pictures frame for frame (the CRC-32 of
#   each, from ZORAX_TRACE); F12 in the replay saves one of those pictures;
# - --submit sends that recording to a real score server on loopback (the
#   Linux build's zorax-server) through WinHTTP and prints what the Linux
#   program prints; a server that is not there is one line and status 1.
# The files live in a folder named "Zoë", the recording is "Zoë.zrec". Wine's
# prefix lives in the test's own temporary folder.
#
# Usage: tests/system/windows_test.sh path/to/zorax path/to/zorax.exe [path/to/zorax-server]
# Needs Xvfb, xdotool, node and Wine (tools/setup.sh installs them). Ends
# with status 77 (skipped) when Wine or the Windows program is missing;
# without a server the --submit part alone is skipped (and says so).
set -euo pipefail

game="${1:?usage: windows_test.sh path/to/zorax path/to/zorax.exe}"
exe="${2:?usage: windows_test.sh path/to/zorax path/to/zorax.exe}"
server="${3:-}"
server_pid=""
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
menu_golden="$root/tests/golden/frontend/main_menu_no_stars.png"

skip() {
  echo "SKIPPED: $*"
  exit 77
}
command -v wine >/dev/null || skip "Wine is not installed (tools/setup.sh installs it)"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || skip "mingw-w64 is not installed (tools/setup.sh installs it)"
[[ -f "$exe" ]] || skip "no Windows program at $exe (make windows builds it)"
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"
source "$here/display.sh"
source "$here/data_folder.sh"
source "$here/score_server.sh"
need_tools Xvfb xdotool node
use_game "$game"

work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-windows-XXXXXX")"
# A folder named as under a user called Zoë: paths outside ASCII work.
data="$work/Zoë"
mkdir -p "$data"

# Wine of our own: its prefix here, no first-start dialogs, quiet.
export WINEPREFIX="$work/wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
# Wine reads this machine's paths and environment as UTF-8 only in a UTF-8
# locale.
export LC_ALL=C.UTF-8
export SDL_AUDIODRIVER=dummy

cleanup() {
  [[ -n "$server_pid" ]] && kill "$server_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  stop_display
  remove_work
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  for f in out.txt err.txt pilot.txt linux.verify win.verify win.verify.err submit.linux.out submit.win.out \
    submit.win.err server.log; do
    [[ -s "$work/$f" ]] && { echo "--- $f:"; tail -n 20 "$work/$f"; }
  done
  exit 1
}

# A path of this machine as the Windows program sees it (drive Z: is /).
winpath() { printf 'Z:%s' "${1//\//\\}"; }

start_display 1280x1024x24

wineboot -i >"$work/wineboot.txt" 2>&1 || fail "Wine could not make its prefix: $(tail -n 5 "$work/wineboot.txt")"
wineserver -w 2>/dev/null || true

# --- The command line ----------------------------------------------------------
# run_both NAME ARGS...: the Linux and the Windows program with the same
# arguments; their outputs in $work/NAME.{linux,win}.{out,err}, statuses in
# $linux_status and $win_status.
run_both() {
  local name=$1
  shift
  set +e
  "$game" "$@" >"$work/$name.linux.out" 2>"$work/$name.linux.err"
  linux_status=$?
  wine "$exe" "$@" >"$work/$name.win.out" 2>"$work/$name.win.err"
  win_status=$?
  set -e
}

run_both help --help
[[ "$win_status" == 0 ]] || fail "--help ended with status $win_status"
grep -q -- "--verify RUN" "$work/help.win.out" || fail "--help printed no usage: $(cat "$work/help.win.out")"
cmp -s "$work/help.win.out" "$work/help.linux.out" ||
  fail "--help differs from Linux: $(diff "$work/help.linux.out" "$work/help.win.out" | head -n 5)"
# The zip's README.txt tells of every option the program takes.
for option in $(grep -o -- '--[a-z][a-z-]*' "$work/help.win.out" | sort -u); do
  grep -qF -- "$option" "$root/src/desktop/windows/README.txt" || fail "the zip's README.txt does not mention $option"
done

run_both version --version
[[ "$win_status" == 0 ]] || fail "--version ended with status $win_status"
grep -q "$(cat "$root/VERSION")" "$work/version.win.out" || fail "--version did not name $(cat "$root/VERSION")"
cmp -s "$work/version.win.out" "$work/version.linux.out" || fail "--version differs from Linux"

for bad in --bogus "--replay" "stray"; do
  run_both bad $bad
  [[ "$win_status" == 2 && "$linux_status" == 2 ]] ||
    fail "'$bad' ended with status $win_status on Windows, $linux_status on Linux (not 2)"
  grep -q "Try 'zorax --help'." "$work/bad.win.err" || fail "'$bad' gave no hint: $(cat "$work/bad.win.err")"
  cmp -s "$work/bad.win.err" "$work/bad.linux.err" || fail "'$bad': the message differs from Linux"
done

# --- The window ------------------------------------------------------------------
# Starts the Windows program in the background with ZORAX_DIR set; its
# window id is left in $window.
start_windows_game() {
  ZORAX_DIR="$(winpath "$data")" wine "$exe" "$@" >"$work/out.txt" 2>"$work/err.txt" &
  game_pid=$!
  game_window 60 any
}

press() {
  for key in "$@"; do
    xdotool key --window "$window" "$key" 2>/dev/null || true
    sleep 0.4
  done
}

shots=0
shot=""
# F12, then waits for the next ZORAXnnn.PNG; its path is left in $shot.
screenshot() {
  shot="$(printf '%s/ZORAX%03d.PNG' "$data" "$shots")"
  xdotool key --window "$window" F12 2>/dev/null || true
  for _ in $(seq 100); do
    [[ -s "$shot" ]] && break
    sleep 0.1
  done
  sleep 0.3
  [[ -s "$shot" ]] || fail "F12 saved no $shot"
  shots=$((shots + 1))
}

# Leaves the game from the main menu: Quit, then a key on the exit text.
quit_from_menu() {
  press q
  sleep 0.5
  press space
  wait_game 30
  [[ "$status" == 0 ]] || fail "the game ended with status $status"
}

# picture_crc PNG [FIRST LAST]: the CRC-32 of a screenshot's colour numbers.
picture_crc() {
  python3 "$work/picture_crc.py" "$@"
}
cat >"$work/picture_crc.py" <<'EOF'
# The CRC-32 of a screenshot's colour numbers, one byte a pixel, as the trace
# counts them: of the whole picture, or of rows FIRST to LAST.
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
pos, idat, width, height, depth, kind = 8, b"", 0, 0, 0, 0
while pos < len(data):
    length, tag = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if tag == b"IHDR":
        width, height, depth, kind = struct.unpack(">IIBB", body[:10])
    elif tag == b"IDAT":
        idat += body
    pos += 12 + length
raw = zlib.decompress(idat)
if kind != 3 or depth not in (4, 8):
    sys.exit(f"unexpected PNG: colour type {kind}, depth {depth}")
stride = (width * depth + 7) // 8
rows, prev = [], bytearray(stride)
for y in range(height):
    line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
    f, cur = line[0], bytearray(line[1:])
    for i in range(stride):
        a = cur[i - 1] if i >= 1 else 0
        b, c = prev[i], prev[i - 1] if i >= 1 else 0
        if f == 1: cur[i] = (cur[i] + a) & 255
        elif f == 2: cur[i] = (cur[i] + b) & 255
        elif f == 3: cur[i] = (cur[i] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c
            pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            cur[i] = (cur[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    prev = cur
    if depth == 8:
        rows.append(bytes(cur[:width]))
    else:
        rows.append(bytes((cur[x // 2] >> (4 if x % 2 == 0 else 0)) & 15 for x in range(width)))
if len(sys.argv) > 3:
    rows = rows[int(sys.argv[2]):int(sys.argv[3]) + 1]
print("%08x" % zlib.crc32(b"".join(rows)))
EOF

# Menu stars off, so the main menu is the same picture on every run.
printf 'BACKGROUND_STARS\r\n 0 \r\n' >"$data/ZORAX.CFG"
start_windows_game
# The title shows for just over 3 seconds; Wine may take longer to start.
sleep 6
kill -0 "$game_pid" 2>/dev/null || fail "the game ended on the title"
screenshot
cmp -s "$shot" "$menu_golden" || {
  cp "$shot" "${TMPDIR:-/tmp}/zorax_windows_main_menu_actual.png"
  fail "the main menu differs from $menu_golden (saved: ${TMPDIR:-/tmp}/zorax_windows_main_menu_actual.png)"
}

# Settings (the fifth row), throttle mode (its second row) changed, and out.
press s s s s Return
sleep 0.5
press s Return
sleep 0.3
screenshot
changed_shot="$shot"
press q
sleep 0.5
expected_cfg="$work/expected.cfg"
printf '%s\r\n' SOUND '-1 ' SCREEN ' 0 ' THROTTLE INCREMENTAL MODEL ' 0 ' COLOUR ' 2 ' UNLOCK ' 0 ' \
  INVERT_X_AXIS ' 0 ' INVERT_Y_AXIS ' 0 ' SWAP_JOY_BUTTONS ' 0 ' DEADZONES ' 10 ' BACKGROUND_STARS ' 0 ' \
  >"$expected_cfg"
cmp -s "$data/ZORAX.CFG" "$expected_cfg" ||
  fail "the settings change was not saved as expected; ZORAX.CFG holds:$(od -c "$data/ZORAX.CFG")"
ls "$data" | grep -q '\.tmp$' && fail "a temporary file was left in the data folder: $(ls "$data")"
press w w w w
quit_from_menu
grep -q "Thanks for playing ZORAX!" "$work/out.txt" || fail "no exit text on standard output"

# The next start reads the change back: its settings screen shows the rows
# shown after the change (the ship below them turns).
start_windows_game
sleep 6
press s s s s Return
sleep 0.5
press s
sleep 0.3
screenshot
[[ "$(picture_crc "$shot" 0 100)" == "$(picture_crc "$changed_shot" 0 100)" ]] ||
  fail "the next start did not read the settings change back"
press q w w w w
quit_from_menu

# --- Kept runs -------------------------------------------------------------------
# Both sessions were kept in runs/ of the folder named Zoë, each with its
# summary beside it, and --runs lists them.
kept="$(runs_in "$data")"
[[ "$kept" == 2 ]] || fail "runs/ under Zoë holds $kept runs, not the two sessions: $(ls -la "$data/runs")"
summaries="$(find "$data/runs" -maxdepth 1 -name '*.games' | wc -l)"
[[ "$summaries" == 2 ]] || fail "runs/ under Zoë holds $summaries summaries, not two: $(ls -la "$data/runs")"
ZORAX_DIR="$(winpath "$data")" wine "$exe" --runs >"$work/runs.txt" 2>&1 || fail "--runs failed: $(cat "$work/runs.txt")"
[[ "$(grep -c '  no game played$' "$work/runs.txt")" == 2 ]] || fail "--runs under Zoë listed: $(cat "$work/runs.txt")"

# --- A recording ---------------------------------------------------------------
# Made by the Linux program with a pilot at the keys, in the small screen
# mode.
printf 'BACKGROUND_STARS\r\n 0 \r\nSCREEN\r\n 0 \r\n' >"$data/ZORAX.CFG"
recording="$work/Zoë.zrec"
ZORAX_DIR="$data" ZORAX_TRACE="$work/record.trace" start_game --record "$recording"
PILOT_SECONDS=120 node "$here/replay_pilot.mjs" "$window" "$work/record.trace" distance >"$work/pilot.txt" 2>&1 ||
  fail "the pilot did not get through its game"
wait_game 30
[[ "$status" == 0 && -s "$recording" ]] || fail "the recording session ended with status $status"

# The report starts with the path as given: the same relative one for both.
set +e
(cd "$work" && "$game" --verify Zoë.zrec) >"$work/linux.verify" 2>"$work/linux.verify.err"
linux_status=$?
(cd "$work" && wine "$exe" --verify Zoë.zrec) >"$work/win.verify" 2>"$work/win.verify.err"
win_status=$?
set -e
grep -q "in step to its end" "$work/linux.verify" || fail "the Linux program did not verify its own recording"
[[ "$win_status" == "$linux_status" ]] || fail "--verify: status $win_status on Windows, $linux_status on Linux"
cmp -s "$work/win.verify" "$work/linux.verify" ||
  fail "--verify differs from Linux: $(diff "$work/linux.verify" "$work/win.verify" | head -n 6)"
[[ ! -s "$work/win.verify.err" ]] || fail "--verify complained on Windows: $(cat "$work/win.verify.err")"

# Watching it: every picture the same as the recording session's, and F12
# saves one of them.
rm -f "$data"/ZORAX*.PNG
shots=0
ZORAX_TRACE="$(winpath "$work/replay.trace")" start_windows_game --replay "$(winpath "$recording")"
sleep 8
screenshot
replay_shot="$shot"
wait_game 300
[[ "$status" == 0 ]] || fail "--replay ended with status $status"
cmp -s <(grep -a '^frame' "$work/record.trace") <(grep -a '^frame' "$work/replay.trace") ||
  fail "--replay showed other pictures than the Linux recording session: $(diff <(grep -a '^frame' "$work/record.trace") <(grep -a '^frame' "$work/replay.trace") | head -n 4)"
crc="$(picture_crc "$replay_shot")" || fail "cannot read the replay's screenshot: $crc"
grep -aq "^frame [0-9]* 320x200 $crc " "$work/record.trace" ||
  fail "F12 in the replay saved a picture ($crc) the Linux recording session never showed"

# --- Sending it to a score server -------------------------------------------------
submitted="SKIPPED (no zorax-server given)"
if [[ -n "$server" ]]; then
  start_score_server "$server" "$work/server" "$work/server.log"
  # The Windows program first (the server checks the run), then the Linux
  # one sends the same recording: the same run, the same verdict.
  set +e
  (cd "$work" && wine "$exe" --submit Zoë.zrec --server "$url" --name WINE) >"$work/submit.win.out" \
    2>"$work/submit.win.err"
  win_status=$?
  (cd "$work" && "$game" --submit Zoë.zrec --server "$url" --name WINE) >"$work/submit.linux.out" 2>&1
  linux_status=$?
  set -e
  [[ "$win_status" == 0 && "$linux_status" == 0 ]] ||
    fail "--submit: status $win_status on Windows, $linux_status on Linux"
  grep -q "^Zoë.zrec: verified by $url$" "$work/submit.win.out" || fail "--submit on Windows printed no verdict"
  grep -q "^game 1: Distance Challenge, score " "$work/submit.win.out" || fail "--submit on Windows: no game"
  cmp -s "$work/submit.win.out" "$work/submit.linux.out" ||
    fail "--submit differs from Linux: $(diff "$work/submit.linux.out" "$work/submit.win.out" | head -n 6)"
  [[ ! -s "$work/submit.win.err" ]] || fail "--submit complained on Windows: $(cat "$work/submit.win.err")"
  grep -q "^127\.0\.0\.1 POST /api/runs 202 " "$work/server.log" || fail "the server saw no submission"
  # A server that is not there: one line, status 1.
  kill "$server_pid"
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  set +e
  wine "$exe" --submit "$(winpath "$recording")" --server "$url" >"$work/submit.win.out" 2>"$work/submit.win.err"
  win_status=$?
  set -e
  [[ "$win_status" == 1 && ! -s "$work/submit.win.out" && "$(wc -l <"$work/submit.win.err")" == 1 ]] &&
    grep -q "^zorax: cannot reach the score server at $url: no connection" "$work/submit.win.err" ||
    fail "--submit to no server: status $win_status, $(cat "$work/submit.win.err")"
  submitted="through WinHTTP to a real server"
fi

echo "PASS: the Windows program under Wine: command line, window, screenshots, settings, --verify and --replay as on Linux; --submit $submitted"
