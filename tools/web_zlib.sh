#!/usr/bin/env bash
# zlib for the browser build's verifier (zorax_verify.js reads recordings),
# built with emscripten from Debian's own source package of the zlib the
# desktop build links, so both unpack recordings with the same code. The
# source indexes come through a private apt configuration (the machine's own
# package sources, as deb-src), and the built library is cached outside the
# clone, keyed by the version:
#   ${ZORAX_CACHE:-${XDG_CACHE_HOME:-~/.cache}/zorax}/zlib-wasm-VERSION/{include,lib}
# Prints that folder. Needs dpkg-dev (apt-get source) and emscripten.
set -euo pipefail

version=$(dpkg-query -W -f='${Version}' zlib1g)
cache=${ZORAX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorax}
out="$cache/zlib-wasm-${version//[:~]/_}"
if [[ -f "$out/lib/libz.a" && -f "$out/include/zlib.h" ]]; then
  echo "$out"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/apt/lists/partial" "$work/apt/sources" "$work/src"
# The machine's package sources, for source packages.
shopt -s nullglob
for f in /etc/apt/sources.list.d/*.sources; do
  sed -E 's/^Types:.*/Types: deb-src/' "$f" >"$work/apt/sources/$(basename "$f")"
done
list=/dev/null
if [[ -f /etc/apt/sources.list ]]; then
  list="$work/apt/sources.list"
  sed -nE 's/^deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$list"
fi
apt=(-o "Dir::Etc::sourcelist=$list" -o "Dir::Etc::sourceparts=$work/apt/sources"
     -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache" -o APT::Get::List-Cleanup=0
     -o Debug::NoDropPrivs=1 -o APT::Sandbox::User=root)
echo "Fetching Debian's zlib $version source for the browser verifier" >&2
apt-get "${apt[@]}" -qq update >&2
(cd "$work/src" && apt-get "${apt[@]}" -qq source "zlib=$version" >&2)
src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'zlib-*' | head -n 1)
[[ -n "$src" ]] || { echo "web_zlib.sh: no zlib source unpacked" >&2; exit 1; }

echo "Building zlib $version with emscripten" >&2
mkdir -p "$work/build" "$out.tmp/lib" "$out.tmp/include"
objects=()
for c in adler32 crc32 deflate inflate inffast inftrees trees zutil compress uncompr; do
  emcc -O2 -c "$src/$c.c" -o "$work/build/$c.o" >&2
  objects+=("$work/build/$c.o")
done
emar rcs "$out.tmp/lib/libz.a" "${objects[@]}" >&2
cp "$src/zlib.h" "$src/zconf.h" "$out.tmp/include/"
rm -rf "$out"
mv "$out.tmp" "$out"
echo "$out"
