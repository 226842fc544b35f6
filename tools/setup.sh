#!/usr/bin/env bash
# Makes sure the Debian packages the game and its tests need are installed.
# As root (or with password-less sudo) it installs what is missing with
# apt-get; otherwise it prints the exact command and fails. Then it installs
# the browser test's node packages (tests/web) when they are missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ make pkg-config
  libsdl2-dev libpng-dev zlib1g-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-utils evilwm
  emscripten node-acorn nodejs chromium
  desktop-file-utils appstream groff-base man-db
  debhelper dpkg-dev fakeroot lintian
)
# The score server (zorax-server) and --submit: HTTP, JSON, SQLite,
# PostgreSQL's client library and, for its tests, PostgreSQL itself.
packages+=(
  libcpp-httplib-dev nlohmann-json3-dev libsqlite3-dev sqlite3 libssl-dev libpq-dev postgresql
)
# Some nodejs packages bring npm along; Debian's own npm is needed otherwise.
command -v npm >/dev/null 2>&1 || packages+=(npm)
packages+=(${ZORAX_EXTRA_PACKAGES:-})

web_test_packages() {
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
