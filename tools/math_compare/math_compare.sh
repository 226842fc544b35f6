#!/usr/bin/env bash
# The game's sine and cosine against each build's C library: builds
# math_compare.cpp natively (glibc), with emscripten (run by Node) and, when
# mingw-w64 and Wine are there, for Windows (run by Wine in a temporary
# prefix), and prints each build's counts. The "game" hashes must be equal on
# every line pair: the game's functions give the same bits on every build.
#
# Usage: tools/math_compare/math_compare.sh [STEP [FRAMES]]   (default 257, 16777216)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-math-XXXXXX")"
trap 'rm -rf "$work"' EXIT
sources=("$here/math_compare.cpp" "$root/src/machine/game_math.cpp")
flags=(-O2 -std=c++20 -ffp-contract=off -I"$root/src")

echo "== glibc (native)"
g++ "${flags[@]}" "${sources[@]}" -o "$work/native"
"$work/native" "$@"

echo "== emscripten (Node)"
NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH} em++ "${flags[@]}" -sENVIRONMENT=node -sSINGLE_FILE=1 \
  "${sources[@]}" -o "$work/web.js"
node "$work/web.js" "$@"

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  echo "== mingw-w64 (Wine)"
  x86_64-w64-mingw32-g++-posix "${flags[@]}" -static "${sources[@]}" -o "$work/windows.exe"
  WINEPREFIX="$work/wine" WINEDEBUG=-all wine "$work/windows.exe" "$@" 2>/dev/null | tr -d '\r'
fi
