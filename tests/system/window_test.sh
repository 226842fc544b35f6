#!/usr/bin/env bash
# The real game in a real (virtual) X display, driven as a player would drive
# it: keys typed into its window. Title, main menu, settings screen, a game
# and back, the exit text on the terminal and a clean end. F12 screenshots
# (ZORAX000.PNG, ...) are taken at the main menu, the settings screen and in
# play; the menu's must be the very picture the headless run draws.
#
# Usage: tests/system/window_test.sh path/to/zorax
# Needs Xvfb and xdotool (tools/setup.sh installs them).
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
menu_golden="$root/tests/golden/frontend/main_menu_no_stars.png"

source "$(dirname "$0")/display.sh"
use_game "${1:?usage: window_test.sh path/to/zorax}"
need_tools Xvfb xdotool

work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-window-XXXXXX")"
data="$work/data"
mkdir -p "$data"
trap 'stop_display; remove_work' EXIT

fail() {
  echo "FAIL: $*"
  echo "--- game output:"; cat "$work/out.txt" 2>/dev/null || true
  echo "--- game errors:"; cat "$work/err.txt" 2>/dev/null || true
  exit 1
}

start_display 1280x1024x24

# Menu stars off, so the main menu is the same picture on every run.
printf 'BACKGROUND_STARS\r\n 0 \r\n' >"$data/ZORAX.CFG"

ZORAX_DIR="$data" SDL_AUDIODRIVER=dummy start_game
xdotool windowfocus "$window" 2>/dev/null || true

# One key into the window, then a moment for the game to take it (the menu
# ignores a second move on the very next pass).
press() {
  for key in "$@"; do
    xdotool key --window "$window" "$key"
    sleep 0.3
  done
}

shots=0
shot=""
# F12, then waits for the next ZORAXnnn.PNG; its path is left in $shot.
screenshot() {
  shot="$(printf '%s/ZORAX%03d.PNG' "$data" "$shots")"
  xdotool key --window "$window" F12
  for _ in $(seq 50); do
    [[ -s "$shot" ]] && break
    sleep 0.1
  done
  [[ -s "$shot" ]] || fail "F12 saved no $shot"
  shots=$((shots + 1))
}

# Width and height from a PNG's header.
png_size() {
  local bytes
  bytes=($(od -An -tu1 -j16 -N8 "$1"))
  echo "$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))x$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))"
}

# A screenshot of the expected size with something on it: a black picture
# compresses to a few hundred bytes, a drawn screen to well over a thousand.
check_picture() {
  local path="$1" what="$2"
  [[ "$(head -c 8 "$path" | od -An -tx1 | tr -d ' \n')" == "89504e470d0a1a0a" ]] || fail "$what: not a PNG"
  [[ "$(png_size "$path")" == "320x200" ]] || fail "$what: $(png_size "$path"), not 320x200"
  local size
  size=$(stat -c %s "$path")
  ((size > 1000)) || fail "$what: only $size bytes, the screen looks blank"
}

# The title shows for just over 3 seconds, then the menu opens its title.
sleep 4.5
kill -0 "$game_pid" 2>/dev/null || fail "the game ended on the title"
screenshot
menu_shot="$shot"
check_picture "$menu_shot" "main menu"
if [[ "${ZORAX_UPDATE_GOLDEN:-0}" == 1 ]]; then
  cp "$menu_shot" "$menu_golden"
  echo "rewrote $menu_golden"
elif ! cmp -s "$menu_shot" "$menu_golden"; then
  actual="${TMPDIR:-/tmp}/zorax_window_main_menu_actual.png"
  cp "$menu_shot" "$actual"
  fail "the main menu differs from $menu_golden (what the window showed: $actual)"
fi

# Settings: the fifth row.
press s s s s Return
sleep 0.5
screenshot
settings_shot="$shot"
check_picture "$settings_shot" "settings screen"
cmp -s "$settings_shot" "$menu_shot" && fail "the settings screen did not open"
# Back to the menu and up to its first row: the first picture again.
press q w w w w
sleep 0.5
screenshot
cmp -s "$shot" "$menu_shot" || fail "q on the settings screen and four rows up did not show the menu as at first"

# Leaving the settings screen wrote the whole record, CR LF lines, numbers
# with their sign position and one trailing blank: the defaults, with the
# menu stars off as the file had them.
expected_cfg="$work/expected.cfg"
printf '%s\r\n' SOUND '-1 ' SCREEN ' 0 ' THROTTLE DIRECT MODEL ' 0 ' COLOUR ' 2 ' UNLOCK ' 0 ' \
  INVERT_X_AXIS ' 0 ' INVERT_Y_AXIS ' 0 ' SWAP_JOY_BUTTONS ' 0 ' DEADZONES ' 10 ' BACKGROUND_STARS ' 0 ' \
  >"$expected_cfg"
cmp -s "$data/ZORAX.CFG" "$expected_cfg" ||
  fail "leaving the settings screen did not write ZORAX.CFG as expected; it holds:$(od -c "$data/ZORAX.CFG")"

# A Standard game, then out through the quit question.
press Return
sleep 1.5
kill -0 "$game_pid" 2>/dev/null || fail "the game ended in play"
screenshot
play_shot="$shot"
check_picture "$play_shot" "play screen"
cmp -s "$play_shot" "$menu_shot" && fail "no game started"
press q
sleep 0.3
press y
sleep 0.5
screenshot
cmp -s "$shot" "$menu_shot" || fail "q and y in play did not lead back to the menu"

# Quit: the exit text stays a moment, a key ends it.
press q
sleep 0.5
xdotool key --window "$window" space 2>/dev/null || true
wait_game 10
[[ "$status" == 0 ]] || fail "the game ended with status $status"
grep -q "Thanks for playing ZORAX!" "$work/out.txt" || fail "no exit text on standard output"
grep -q "https://jam.example.org." "$work/out.txt" || fail "the exit text is incomplete"

echo "PASS: title, menu, settings, a game and the exit text in a real window ($shots screenshots)"
