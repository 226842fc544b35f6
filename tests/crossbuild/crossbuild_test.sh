#!/usr/bin/env bash
# One recording, the same game on every build: each verifier plays every
# recording of the folders given (the archive, tests/recordings, with every
# rules revision's, and this corpus) with `--verify FILE --checksums` and
# must print
# exactly what the first one prints (the games, their scores, the steps and
# the checksum of every picture shown), with the same exit status, in step
# to the end. A copy of a recording cut short must be reported alike too.
# Lines may end in CR LF (a Windows build); nothing else may differ.
#
# Usage: tests/crossbuild/crossbuild_test.sh FOLDER[:FOLDER...] NAME=COMMAND...
#   e.g. tests/recordings:tests/crossbuild/corpus linux=build/zorax "web=node build-web/zorax_verify.js"
# (folders as tests/recordings/folders.sh reads them). A COMMAND is split at
# blanks; it is run in a copy of the recordings with `--verify
# FOLDER/NAME.zrec --checksums` after it.
set -euo pipefail

source "$(dirname "$0")/../recordings/folders.sh"
IFS=: read -ra folders <<<"${1:?usage: crossbuild_test.sh FOLDER[:FOLDER...] NAME=COMMAND...}"
shift
[[ $# -ge 2 ]] || { echo "FAIL: two verifiers at least are needed to compare builds"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-crossbuild-XXXXXX")"
trap 'rm -rf "$work"' EXIT

recordings=()
while read -r _ folder; do
  for f in "$folder"/*.zrec; do
    [[ -e "$f" ]] || continue
    rec="$(basename "$folder")/$(basename "$f")"
    mkdir -p "$work/$(dirname "$rec")"
    cp "$f" "$work/$rec"
    recordings+=("$rec")
  done
done < <(recording_folders "${folders[@]}")
[[ ${#recordings[@]} -gt 0 ]] || { echo "FAIL: no recordings in ${folders[*]}"; exit 1; }
# A recording cut off in its middle: every build must say where, alike.
first="$work/${recordings[0]}"
head -c $(($(stat -c %s "$first") / 2)) "$first" >"$work/cut-off.zrec"

failed=0
reference=""
for verifier in "$@"; do
  name="${verifier%%=*}"
  read -ra command <<<"${verifier#*=}"
  mkdir -p "$work/out/$name"
  for rec in "${recordings[@]}" cut-off.zrec; do
    mkdir -p "$work/out/$name/$(dirname "$rec")"
    status=0
    (cd "$work" && "${command[@]}" --verify "$rec" --checksums) >"$work/out/$name/$rec.raw" \
      2>"$work/out/$name/$rec.rawerr" || status=$?
    # Lines end as the build's system ends them (CR LF on Windows).
    tr -d '\r' <"$work/out/$name/$rec.raw" >"$work/out/$name/$rec.out"
    tr -d '\r' <"$work/out/$name/$rec.rawerr" >"$work/out/$name/$rec.err"
    echo "status $status" >>"$work/out/$name/$rec.out"
    # The archive's own cut-off sessions stop where they were cut.
    if [[ "$rec" != cut-off.zrec && "$rec" != */cut.zrec ]]; then
      grep -q '^in step to its end: ' "$work/out/$name/$rec.out" ||
        { echo "FAIL: $name: $rec did not play in step: $(cat "$work/out/$name/$rec.err")"; failed=1; }
      grep -q '^pictures: [1-9][0-9]* shown, checksum [0-9a-f]\{8\}$' "$work/out/$name/$rec.out" ||
        { echo "FAIL: $name: no picture checksum for $rec"; failed=1; }
    fi
  done
  if [[ -z "$reference" ]]; then
    reference="$name"
    continue
  fi
  for rec in "${recordings[@]}" cut-off.zrec; do
    for stream in out err; do
      if ! cmp -s "$work/out/$reference/$rec.$stream" "$work/out/$name/$rec.$stream"; then
        echo "FAIL: $name and $reference differ on $rec (std$stream):"
        diff "$work/out/$reference/$rec.$stream" "$work/out/$name/$rec.$stream" | head -n 10
        failed=1
      fi
    done
  done
done
[[ $failed == 0 ]] || exit 1
for rec in "${recordings[@]}"; do
  echo "$rec: $(grep -h '^in step\|^pictures' "$work/out/$reference/$rec.out" | tr '\n' ' ')"
done
echo "PASS: ${#recordings[@]} recordings and a cut-off one verified alike by: ${*%%=*}"
