#!/usr/bin/env bash
# Builds SDL2, libpng and zlib for 64-bit Windows from Debian's own source
# packages, the versions the Linux build uses, with mingw-w64. Each is kept
# in its own folder keyed by its version,
#   ${ZORAX_WINDOWS_DEPS_CACHE:-~/.cache/zorax-windows-deps}/<name>-<version>,
# so later builds reuse it. Prints the folders, separated by ';', on stdout
# (for -DZORAX_WINDOWS_DEPS); progress goes to stderr.
#
# The sources come through a private apt configuration (its own source list
# with deb-src lines for the machine's Debian archives, its own lists and
# cache), so the machine's package sources are left as they are.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
cache=${ZORAX_WINDOWS_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/zorax-windows-deps}
toolchain=$here/cmake/mingw-w64-x86_64.cmake
jobs=${JOBS:-2}
# Bump when the way a library is built here changes: older builds are then
# built again.
recipe=1

log() { echo "windows deps: $*" >&2; }

source_of() {  # the source package and version of an installed package
  dpkg-query -W -f='${source:Package} ${source:Version}' "$1"
}

# The private apt configuration: deb-src for every Debian archive the
# machine installs from.
apt_root=$cache/apt
apt_opts=()
apt_ready=0
prepare_apt() {
  [[ $apt_ready == 1 ]] && return
  mkdir -p "$apt_root/lists/partial" "$apt_root/archives/partial" "$apt_root/sources.list.d"
  : > "$apt_root/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f ]] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+\(\[[^]]*\][[:space:]]\+\)\?\(.*debian[^[:space:]]*[[:space:]].*\)$/deb-src \1\2/p' "$f" \
      >> "$apt_root/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f ]] || continue
    # deb822 stanzas: the same archives with Types: deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /Types:[^\n]*deb/ && /URIs:[^\n]*debian/ {
           sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f" \
      > "$apt_root/sources.list.d/$(basename "$f")"
  done
  apt_opts=(
    -o "Dir::Etc::SourceList=$apt_root/sources.list"
    -o "Dir::Etc::SourceParts=$apt_root/sources.list.d"
    -o "Dir::State::Lists=$apt_root/lists"
    -o "Dir::Cache=$apt_root"
    -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
    -o "APT::Sandbox::User=root"
  )
  log "reading Debian's source indexes (private apt configuration in $apt_root)"
  apt-get "${apt_opts[@]}" update -qq >&2
  apt_ready=1
}

# Unpacks source package $1 at version $2 into folder $3.
fetch_source() {
  local name=$1 version=$2 into=$3
  prepare_apt
  mkdir -p "$into"
  (cd "$into" && apt-get "${apt_opts[@]}" source -qq "$name=$version" >&2)
}

# The source versions that may be built for installed package $1 (source
# $2, version $3), best first: the installed one, then, for when the archive
# no longer serves it (a security update replaced it), the archive's other
# revisions of the same upstream release, newest first.
versions_to_try() {
  local name=$2 version=$3
  local upstream=${version%-*}
  echo "$version"
  apt-cache "${apt_opts[@]}" showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' |
    grep -F -- "$upstream-" | grep -vxF -- "$version" | sort -ru |
    while read -r v; do dpkg --compare-versions "$v" gt "$version" && echo "$v"; done
  apt-cache "${apt_opts[@]}" showsrc "$name" 2>/dev/null | sed -n 's/^Version: //p' |
    grep -F -- "$upstream-" | grep -vxF -- "$version" | sort -ru |
    while read -r v; do dpkg --compare-versions "$v" lt "$version" && echo "$v"; done
  true
}

cross_cmake() {  # cross_cmake SOURCE BUILD PREFIX [args...]
  local src=$1 build=$2 prefix=$3
  shift 3
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$prefix" "$@" >&2
  nice -n 10 cmake --build "$build" -j "$jobs" >&2
  cmake --install "$build" >&2
}

# build_dep DEBIAN-PACKAGE NAME: the cached folder of NAME, built if missing.
built=()
work=
build_dep() {
  local pkg=$1 name=$2
  local src version installed
  read -r src installed < <(source_of "$pkg"; echo)
  # The version built for this installed one last time, if any.
  local alias=$cache/$name-${installed//:/_}-r$recipe.built-as
  if [[ -f $alias && -f $cache/$(cat "$alias")/.complete ]]; then
    built+=("$cache/$(cat "$alias")")
    return
  fi
  prepare_apt
  work=$(mktemp -d "$cache/.work-$name.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  local fetched=
  for version in $(versions_to_try "$pkg" "$src" "$installed"); do
    if [[ -f $cache/$name-${version//:/_}-r$recipe/.complete ]]; then
      fetched=cached
      break
    fi
    if fetch_source "$src" "$version" "$work/src"; then
      fetched=yes
      break
    fi
    rm -rf "$work/src"
  done
  if [[ -z $fetched ]]; then
    echo "windows deps: cannot fetch the source of $src $installed" >&2
    exit 1
  fi
  [[ $version == "$installed" ]] ||
    log "$src $installed is no longer served; building $version of the same release"
  local key=$name-${version//:/_}-r$recipe
  local dest=$cache/$key
  if [[ $fetched == yes ]]; then
    log "building $name $version for Windows (once; kept in $dest)"
    local tree
    tree=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d | head -n 1)
    "build_$name" "$tree" "$work/build" "$work/prefix"
    rm -rf "$dest"
    mv "$work/prefix" "$dest"
    touch "$dest/.complete"
  fi
  echo "$key" > "$alias"
  rm -rf "$work"
  trap - EXIT
  built+=("$dest")
}

build_zlib() {  # $1 source, $2 build folder, $3 prefix
  # Debian's source leaves out upstream's Windows makefiles: the library is
  # its fifteen C files.
  local src=$1 build=$2 prefix=$3 f
  mkdir -p "$build" "$prefix/include" "$prefix/lib"
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback \
           inffast inflate inftrees trees uncompr zutil; do
    nice -n 10 x86_64-w64-mingw32-gcc-posix -O2 -c "$src/$f.c" -o "$build/$f.o" >&2
  done
  x86_64-w64-mingw32-ar rcs "$prefix/lib/libz.a" "$build"/*.o
  cp "$src/zlib.h" "$src/zconf.h" "$prefix/include/"
}

build_libpng() {
  cross_cmake "$1" "$2" "$3" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF \
    -DPNG_EXECUTABLES=OFF -DZORAX_WINDOWS_DEPS="$zlib_dir" \
    -DZLIB_INCLUDE_DIR="$zlib_dir/include" -DZLIB_LIBRARY="$zlib_dir/lib/libz.a"
}

build_sdl2() {
  cross_cmake "$1" "$2" "$3" -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF \
    -DSDL2_DISABLE_SDL2MAIN=ON -DSDL_STATIC_PIC=OFF
}

mkdir -p "$cache"
build_dep zlib1g-dev zlib
zlib_dir=${built[0]}
build_dep libpng-dev libpng
build_dep libsdl2-dev sdl2
(IFS=';'; echo "${built[*]}")
