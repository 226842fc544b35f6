#!/usr/bin/env bash
# Makes sure the Debian packages a make target needs are installed:
#   tools/setup.sh play   building and running the desktop game (make play, make install)
#   tools/setup.sh deb    the same plus the packaging tools (make deb)
#   tools/setup.sh web    the browser version (make web)
#   tools/setup.sh windows  the Windows program (make windows)
#   tools/setup.sh test   everything the tests, benchmarks and both builds need (make test)
# As root (or with password-less sudo) it installs what is missing with
# apt-get; otherwise it prints the exact command and fails. The browser
# test's node packages (tests/web) are installed for `test` only.
set -euo pipefail

what=${1:-test}

# Building and running the desktop game.
play_packages=(cmake ninja-build g++ make pkg-config libsdl2-dev libpng-dev zlib1g-dev
  libcurl4-openssl-dev nlohmann-json3-dev)  # the last two for --submit (libcurl's header only: opened at run time)
# make deb: the Debian package and its checks.
deb_packages=(debhelper dpkg-dev fakeroot lintian desktop-file-utils appstream groff-base man-db
  libsqlite3-dev libssl-dev libpq-dev libboost-dev libseccomp-dev)  # the last five for the score server's package
# make web: the browser version (Debian's emscripten runs on Debian's node).
web_packages=(cmake ninja-build make emscripten node-acorn nodejs dpkg-dev)
# make windows: the cross compiler, and apt-get source's unpacker for the
# libraries built from Debian's sources; make test adds Wine to run it.
windows_packages=(mingw-w64 zip dpkg-dev python3)
# make test: unit tests, benchmarks, the real window in a virtual display,
# the browser in headless Chromium, the install checks.
test_packages=(
  "${play_packages[@]}" "${deb_packages[@]}" "${web_packages[@]}"
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils evilwm chromium
  "${windows_packages[@]}" wine wine64
  # The score server's tests: SQLite's shell, a PostgreSQL to start, nginx
  # in front of it; wrk for make server-load; systemd (booted in namespaces
  # of its own) and ip for its unit's test.
  sqlite3 postgresql nginx wrk systemd iproute2
)
case "$what" in
  play) packages=("${play_packages[@]}") ;;
  deb) packages=("${play_packages[@]}" "${deb_packages[@]}") ;;
  web) packages=("${web_packages[@]}") ;;
  windows) packages=(cmake ninja-build make "${windows_packages[@]}") ;;
  test) packages=("${test_packages[@]}") ;;
  *) echo "usage: tools/setup.sh [play|deb|web|windows|test]" >&2; exit 2 ;;
esac
# Some nodejs packages bring npm along; Debian's own npm is needed otherwise.
if [[ $what == test ]] && ! command -v npm >/dev/null 2>&1; then packages+=(npm); fi
packages+=(${ZORAX_EXTRA_PACKAGES:-})

web_test_packages() {
  [[ $what == test ]] || return 0
  local here
  here=$(cd "$(dirname "$0")/.." && pwd)
  if [[ ! -d "$here/tests/web/node_modules" ]]; then
    echo "Installing the browser test's node packages (tests/web)"
    npm ci --prefix "$here/tests/web" --no-audit --no-fund --loglevel=error
  fi
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
if [[ ${#missing[@]} -eq 0 ]]; then
  web_test_packages
  exit 0
fi
# The same package may stand in two lists.
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')

cmd=(apt-get install -y --no-install-recommends "${missing[@]}")
if [[ $(id -u) -eq 0 ]]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
  sudo=(sudo)
else
  echo "ZORAX needs these Debian packages. Install them with:" >&2
  echo "  sudo apt-get update && sudo ${cmd[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq || true
"${sudo[@]}" "${cmd[@]}"
web_test_packages
