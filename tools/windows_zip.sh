#!/usr/bin/env bash
# Packs the Windows build into zorax-<version>-windows-x64.zip:
#   windows_zip.sh BUILD-FOLDER ZIP
# The program (linked statically: no DLLs to carry), README.txt and
# COPYING.txt with Windows line ends, in a folder zorax-<version>.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$1
zip=$(realpath -m "$2")
version=$(cat "$here/VERSION")
limit=$((4 * 1024 * 1024))

exe=$build/zorax.exe
[[ -f $exe ]] || { echo "windows_zip: $exe is missing" >&2; exit 1; }
# Only the system's own DLLs may be needed.
if command -v x86_64-w64-mingw32-objdump >/dev/null; then
  extra=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p' |
    grep -viE '^(kernel32|user32|gdi32|winmm|imm32|ole32|oleaut32|version|uuid|advapi32|setupapi|shell32|winhttp|msvcrt|api-ms-win-.*|ws2_32|dinput8|dxguid|hid|cfgmgr32)\.dll$' || true)
  if [[ -n $extra ]]; then
    echo "windows_zip: zorax.exe needs DLLs that Windows does not have: $extra" >&2
    exit 1
  fi
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
dir=$stage/zorax-$version
mkdir -p "$dir"
cp "$exe" "$dir/zorax.exe"
sed 's/$/\r/' "$here/src/desktop/windows/README.txt" > "$dir/README.txt"
sed 's/$/\r/' "$here/COPYING" > "$dir/COPYING.txt"
# Fixed times: the same build gives the same zip.
touch -d "@$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0)" "$dir" "$dir"/*
rm -f "$zip"
(cd "$stage" && TZ=UTC zip -q -X -9 -r "$zip" "zorax-$version")
size=$(stat -c %s "$zip")
if ((size >= limit)); then
  echo "windows_zip: $zip is $size bytes, over 4 MB" >&2
  exit 1
fi
echo "$zip: $size bytes"
