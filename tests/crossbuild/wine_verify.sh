#!/usr/bin/env bash
# The Windows program as one of the cross-build test's verifiers: runs
# `zorax.exe ARGS...` under Wine in the current folder, without a display,
# with a Wine prefix of its own in that folder (made on the first call; the
# cross-build test removes the folder after). Wine's own chatter is off, as
# standard error is compared with the other builds'.
#
# Usage: tests/crossbuild/wine_verify.sh ZORAX_EXE ARGS...
set -euo pipefail
exe="${1:?usage: wine_verify.sh ZORAX_EXE ARGS...}"
shift
export WINEPREFIX="$PWD/.wine" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64 LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
if [[ ! -d "$WINEPREFIX" ]]; then
  wineboot -i >/dev/null 2>&1 || { echo "zorax: Wine could not make its prefix" >&2; exit 125; }
  wineserver -w 2>/dev/null || true
fi
status=0
wine "$exe" "$@" || status=$?
# Nothing of Wine's outlives the run.
wineserver -k 2>/dev/null || true
exit "$status"
