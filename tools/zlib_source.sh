#!/usr/bin/env bash
# Fetches Debian's zlib source package (apt-get source, with a source list of
# its own) into build-deps/zlib for the browser build, which compiles zlib
# with emscripten: a browser recording packs its steps with the very zlib the
# desktop uses, so both write the same bytes. Does nothing once it is there.
#
# Usage: tools/zlib_source.sh [FOLDER]   (default build-deps/zlib)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dest="${1:-$root/build-deps/zlib}"
[[ -f "$dest/deflate.c" && -f "$dest/zlib.h" ]] && exit 0

codename="$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")"
apt_dir="$(dirname "$dest")/apt"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/src"
cat >"$apt_dir/sources.list" <<LIST
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian $codename main
deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian-security $codename-security main
LIST
opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=-"
      -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root")
echo "Fetching Debian's zlib source for the browser build"
apt-get "${opts[@]}" update -qq
# The version the desktop links, so that both pack alike.
version="$(dpkg-query -W -f '${Version}' zlib1g 2>/dev/null || true)"
(cd "$apt_dir/src" && apt-get "${opts[@]}" source -qq "zlib${version:+=$version}" >/dev/null)
src="$(find "$apt_dir/src" -maxdepth 1 -type d -name 'zlib-*' | head -n 1)"
[[ -f "$src/deflate.c" ]] || { echo "no zlib source in $apt_dir/src" >&2; exit 1; }
rm -rf "$dest"
cp -r "$src" "$dest"
