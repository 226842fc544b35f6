#!/usr/bin/env bash
# `make install` and `make uninstall` into a temporary DESTDIR: exactly the
# expected files, a desktop entry, AppStream metadata and a manual page that
# their checkers pass without a remark, icons of the sizes their folders
# name, an installed game that answers --version and --help, the version of
# VERSION everywhere, and nothing left after the uninstall. Then a PREFIX
# given to make install itself, over the one the build was made with.
#
# Usage: tests/install/install_test.sh BUILD_FOLDER
# Needs desktop-file-utils, appstream, man-db and groff (tools/setup.sh).
set -euo pipefail

build="${1:?usage: install_test.sh BUILD_FOLDER}"
build="$(cd "$build" && pwd)"
root="$(cd "$(dirname "$0")/../.." && pwd)"
version="$(head -n 1 "$root/VERSION")"
id=org.example.Zorax

for tool in desktop-file-validate appstreamcli man groff; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (run tools/setup.sh)"; exit 1; }
done
prefix="$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")"
[[ -n "$prefix" ]] || { echo "FAIL: $build is no configured build folder"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-install-XXXXXX")"
trap 'rm -rf "$work"' EXIT
dest="$work/dest"
fail() {
  echo "FAIL: $*"
  exit 1
}

# --- make install with nothing built: it says so and installs nothing ------
status=0
make -s -C "$root" install BUILD="$work/not-built" DESTDIR="$dest" >"$work/unbuilt.log" 2>&1 || status=$?
[[ $status != 0 ]] || fail "make install with nothing built succeeded"
grep -q "build the game first with 'make'" "$work/unbuilt.log" || { cat "$work/unbuilt.log"; fail "make install did not say to build first"; }
[[ ! -e "$dest" ]] || fail "make install with nothing built put files in place"

# --- Install (as an administrator with a strict umask would) -----------------
(umask 077 && make -s -C "$root" install BUILD="$build" DESTDIR="$dest") >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; fail "install failed"; }
p="$dest$prefix"
# Every folder the install made is open to the players, whatever the umask.
closed="$(find "$dest" -mindepth 1 -type d ! -perm 0755)"
[[ -z "$closed" ]] || fail "folders not 0755 after an install under umask 077: $closed"

# Exactly the files an install puts under $1 (DESTDIR and prefix), in $2.
expect_files() {
  {
    echo "$1/games/zorax"
    echo "$1/share/applications/$id.desktop"
    echo "$1/share/metainfo/$id.metainfo.xml"
    echo "$1/share/man/man6/zorax.6"
    for size in 16 32 48 64 128 256; do echo "$1/share/icons/hicolor/${size}x${size}/apps/$id.png"; done
  } | sort >"$work/expected.txt"
  find "$2" -type f -o -type l | sort >"$work/installed.txt"
  diff -u "$work/expected.txt" "$work/installed.txt" >"$work/diff.txt" || { cat "$work/diff.txt"; fail "not the expected files"; }
  [[ -x "$1/games/zorax" ]] || fail "the game is not executable"
}
expect_files "$p" "$dest"
count="$(wc -l <"$work/expected.txt")"

# --- The desktop entry -----------------------------------------------------
desktop="$p/share/applications/$id.desktop"
status=0
desktop-file-validate "$desktop" >"$work/remarks.txt" 2>&1 || status=$?
[[ "$status" == 0 && ! -s "$work/remarks.txt" ]] ||
  { cat "$work/remarks.txt"; fail "desktop-file-validate has remarks on $id.desktop"; }
entry() { sed -n "s/^$1=//p" "$desktop"; }
[[ "$(entry Exec)" == "$prefix/games/zorax" ]] || fail "Exec is '$(entry Exec)', not the installed game"
[[ "$(entry Icon)" == "$id" ]] || fail "Icon is '$(entry Icon)', not $id"
[[ "$(entry Type)" == Application && "$(entry Terminal)" == false ]] || fail "not a graphical application"
[[ ";$(entry Categories)" == *";Game;"* && ";$(entry Categories)" == *";ArcadeGame;"* ]] ||
  fail "Categories '$(entry Categories)' lack Game or ArcadeGame"

# --- The AppStream metadata --------------------------------------------------
metainfo="$p/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" >"$work/appstream.txt" 2>&1 ||
  { cat "$work/appstream.txt"; fail "appstreamcli validate failed"; }
# Errors and warnings both fail above; infos are fine, pedantic notes too.
grep -E '^(E|W):' "$work/appstream.txt" && fail "appstreamcli has errors or warnings"
grep -q "<id>$id</id>" "$metainfo" || fail "the metadata's id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "no launchable $id.desktop"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" || fail "not GPL-3.0-or-later"
grep -q '<metadata_license>CC0-1.0</metadata_license>' "$metainfo" || fail "no metadata licence"
grep -q '<content_rating type="oars-1.1"' "$metainfo" || fail "no content rating"
grep -Eq "<release version=\"$version\" date=\"[0-9]{4}-[0-9]{2}-[0-9]{2}\"" "$metainfo" ||
  fail "no release $version with a date in the metadata"

# --- The manual page ---------------------------------------------------------
page="$p/share/man/man6/zorax.6"
LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >"$work/man.txt" 2>"$work/man-warnings.txt" ||
  fail "man could not format the page"
[[ ! -s "$work/man-warnings.txt" ]] || { cat "$work/man-warnings.txt"; fail "man --warnings has remarks"; }
groff -z -ww -man "$page" 2>"$work/groff.txt" || fail "groff failed"
[[ ! -s "$work/groff.txt" ]] || { cat "$work/groff.txt"; fail "groff -ww has remarks"; }
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS GAMEPAD FILES ENVIRONMENT "EXIT STATUS"; do
  grep -q "^$section\$" "$work/man.txt" || fail "the manual page has no $section section"
done
grep -q "zorax $version" "$work/man.txt" || fail "the manual page does not give the version $version"
for text in --fullscreen --window --help --version ZORAX_DIR SDL_AUDIODRIVER ZORAX.CFG ZORAX.SCO; do
  grep -qF -- "$text" "$work/man.txt" || fail "the manual page does not mention $text"
done

# --- Icons: the size in each PNG header is the size its folder names --------
for size in 16 32 48 64 128 256; do
  icon="$p/share/icons/hicolor/${size}x${size}/apps/$id.png"
  [[ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" == 89504e470d0a1a0a ]] || fail "$icon is no PNG"
  bytes=($(od -An -tu1 -j12 -N12 "$icon"))
  chunk="$(printf '%b' "$(printf '\\%03o' "${bytes[@]:0:4}")")"
  [[ "$chunk" == IHDR ]] || fail "$icon: no IHDR first"
  width=$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))
  height=$(((bytes[8] << 24) | (bytes[9] << 16) | (bytes[10] << 8) | bytes[11]))
  [[ "${width}x${height}" == "${size}x${size}" ]] || fail "$icon is ${width}x${height}, not ${size}x${size}"
done

# --- The installed game ------------------------------------------------------
export ASAN_OPTIONS=detect_leaks=0
out="$(env -u DISPLAY -u WAYLAND_DISPLAY "$p/games/zorax" --version)" || fail "the installed game failed --version"
[[ "$out" == "zorax $version" ]] || fail "the installed game's --version says '$out'"
env -u DISPLAY -u WAYLAND_DISPLAY "$p/games/zorax" --help >"$work/help.txt" || fail "the installed game failed --help"
grep -q '^Usage: zorax' "$work/help.txt" || fail "the installed game's --help has no usage line"

# --- One version: the Debian package's is VERSION's --------------------------
changelog_version="$(sed -n '1s/^zorax (\([^)]*\)).*/\1/p' "$root/debian/changelog")"
[[ "$changelog_version" == "$version" ]] ||
  fail "debian/changelog's top entry is $changelog_version, VERSION says $version"

# --- Uninstall ---------------------------------------------------------------
DESTDIR="$dest" cmake -DMANIFEST="$build/install_manifest.txt" -P "$root/cmake/uninstall.cmake" \
  >"$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log"; fail "uninstall failed"; }
left="$(find "$dest" -type f -o -type l)"
[[ -z "$left" ]] || fail "uninstall left files behind: $left"

# --- A PREFIX given to make install wins over the one the build was made with
# (`make`, then `make install PREFIX=/usr DESTDIR=...`), the desktop entry's
# Exec included; make uninstall removes that install.
other=/usr
[[ "$prefix" != /usr ]] || other=/opt/zorax
dest2="$work/dest2"
make -s -C "$root" install BUILD="$build" PREFIX="$other" DESTDIR="$dest2" >"$work/install2.log" 2>&1 ||
  { cat "$work/install2.log"; fail "install with PREFIX=$other failed"; }
expect_files "$dest2$other" "$dest2"
exec2="$(sed -n 's/^Exec=//p' "$dest2$other/share/applications/$id.desktop")"
[[ "$exec2" == "$other/games/zorax" ]] || fail "with PREFIX=$other, Exec is '$exec2'"
grep -q "^Exec=$prefix/games/zorax\$" "$build/generated/$id.desktop" || fail "the build's own desktop entry was changed"
make -s -C "$root" uninstall BUILD="$build" DESTDIR="$dest2" >"$work/uninstall2.log" 2>&1 ||
  { cat "$work/uninstall2.log"; fail "uninstall after PREFIX=$other failed"; }
left="$(find "$dest2" -type f -o -type l)"
[[ -z "$left" ]] || fail "uninstall left files behind: $left"

echo "PASS: installed $count files into $prefix (version $version), all checked, all removed again; and into $other"
