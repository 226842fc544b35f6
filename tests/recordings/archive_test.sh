#!/usr/bin/env bash
# Every recording of the archive verifies on this build as on the build that
# made it: under the rules it was played under (its folder's revision),
# with the game lines and the verdict that build printed (NAME.verify). A
# recording of the first release may name more than that build did (the
# high-score row a game entered): its lines may go on after the old ones
# with ", high score row", and nothing else may differ. Each recording is
# verified twice: as any player would (the rules it names, or the first that
# plays it in step), and with --rules N (its folder's revision).
#
# Usage: tests/recordings/archive_test.sh path/to/zorax [FOLDER...]
#   (folders as folders.sh reads them; default this archive)
set -euo pipefail
game="$(cd "$(dirname "${1:?usage: archive_test.sh GAME [FOLDER...]}")" && pwd)/$(basename "$1")"
shift
source "$(dirname "$0")/folders.sh"
[[ $# -gt 0 ]] || set -- "$(dirname "$0")"
work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-archive-test-XXXXXX")"
trap 'rm -rf "$work"' EXIT

failed=0
count=0
declare -A per_revision=()
fail() {
  echo "FAIL: $1"
  failed=1
}
# The lines the two outputs must share: games, the verdict, the status.
# Returns 1 when they differ.
compare() {
  local label="$1" expected="$2" got="$3"
  local old new same=0
  mapfile -t old < <(grep -E '^(game [0-9]+: |no game played|in step to its end|NOT in step|status )' "$expected")
  mapfile -t new < <(grep -E '^(game [0-9]+: |no game played|in step to its end|NOT in step|status )' "$got")
  if [[ ${#old[@]} -ne ${#new[@]} ]]; then
    fail "$label: ${#new[@]} report lines, the making build printed ${#old[@]}:"
    diff "$expected" "$got" | head -n 12 || true
    return 1
  fi
  for i in "${!old[@]}"; do
    local a="${old[$i]}" b="${new[$i]}"
    [[ "$a" == "$b" ]] && continue
    [[ "$a" == game* && "$b" == "$a, high score row "* ]] && continue
    fail "$label: '$b' where the making build printed '$a'"
    same=1
  done
  return $same
}

while read -r revision folder; do
  folder="$folder/"
  for rec in "$folder"*.zrec; do
    [[ -e "$rec" ]] || continue
    name="$(basename "${folder%/}")/$(basename "$rec") (revision $revision)"
    expected="${rec%.zrec}.verify"
    [[ -f "$expected" ]] || { fail "$name: no .verify beside it"; continue; }
    count=$((count + 1))
    per_revision[$revision]=$((${per_revision[$revision]:-0} + 1))
    for how in own "rules $revision"; do
      out="$work/out" err="$work/err"
      rules_option=()
      [[ $how == own ]] || rules_option=(--rules "$revision")
      status=0
      (cd "$folder" && "$game" --verify "$(basename "$rec")" "${rules_option[@]}") </dev/null >"$out" 2>"$err" || status=$?
      echo "status $status" >>"$out"
      compare "$name ($how)" "$expected" "$out" || echo "  this build said: $(tr '\n' ' ' <"$err")"
      if [[ $how == own ]] && grep -q '^in step to its end' "$expected"; then
        # In step, and under this folder's revision where the recording
        # names one (format 2 on); one of 1.0.0's format may fit several.
        rules="$(grep '^rules: ' "$out" || true)"
        if [[ "$rules" == *"as the recording names"* && "$rules" != "rules: revision $revision "* ]]; then
          fail "$name: played under '$rules', not revision $revision"
        fi
      fi
      [[ -s "$err" ]] && grep -q "status 0" "$expected" && fail "$name ($how): $(cat "$err")"
    done
  done
done < <(recording_folders "$@")
[[ $count -gt 0 ]] || fail "no recordings in $*"
[[ $failed == 0 ]] || exit 1
for revision in $(printf '%s\n' "${!per_revision[@]}" | sort -n); do
  echo "revision $revision: ${per_revision[$revision]} recordings verified as their builds verified them"
done
echo "PASS: $count recordings of the archive"
