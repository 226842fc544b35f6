#!/usr/bin/env bash
# Runs the libFuzzer fuzzers built in a ZORAX_FUZZ build folder, each for a
# while, from a working copy of its saved inputs, and reports what it tried:
#   tools/fuzz.sh BUILD_FOLDER SECONDS_EACH [NAME...]
# FUZZ_JOBS=2 runs two fuzzers at once; FUZZ_FLAGS adds libFuzzer flags
# (e.g. -len_control=0 to try long inputs from the start). FUZZ_MINIMISE=1 afterwards adds to
# tests/fuzz/corpus/<name> (the inputs `make test` replays) the fewest inputs
# of the working corpus that reach code the saved ones do not.
# The report goes to BUILD_FOLDER/fuzz/report.txt; what a fuzzer finds goes
# to BUILD_FOLDER/fuzz/findings/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:?seconds each}
shift 2
names=("$@")
[[ ${#names[@]} -gt 0 ]] || names=(settings_file high_score_file text_file draw_commands program recording)
out=$build/fuzz
mkdir -p "$out/findings"

# Longest input per fuzzer: files cross the 4 KiB read buffer; scripts of
# the whole program stay short enough for its frame budget; recordings hold
# a few blocks of a real run.
max_len() {
  case $1 in
    text_file) echo 12000 ;;
    settings_file | high_score_file) echo 8192 ;;
    program) echo 512 ;;
    recording) echo 65536 ;;
    *) echo 2048 ;;
  esac
}

run_one() {
  local name=$1 work=$out/corpus/$1
  mkdir -p "$work"
  cp -n tests/fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  local start=$(date +%s)
  set +e
  ZORAX_FUZZ_OUTCOMES=$out/$name.outcomes \
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$build/tests/fuzz/zx_fuzz_$name" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -max_len="$(max_len "$name")" -print_final_stats=1 -artifact_prefix="$out/findings/$name-" ${FUZZ_FLAGS:-} "$work" \
    >"$out/$name.log" 2>&1
  local status=$?
  set -e
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$out/$name.log" | grep -o '[0-9]*$' || echo "?")
  {
    echo "$name: $runs inputs in $(($(date +%s) - start)) s, status $status, corpus $(ls "$work" | wc -l) files"
    sed 's/^/    /' "$out/$name.outcomes" 2>/dev/null || true
  } >"$out/$name.summary"
  return $status
}

# Saves land on a memory disk where there is one: no waiting for the disk.
[[ -d /dev/shm && -w /dev/shm ]] && export TMPDIR=/dev/shm
export -f run_one max_len
export out seconds build
status=0
printf '%s\n' "${names[@]}" | xargs -P "${FUZZ_JOBS:-1}" -I{} bash -c 'run_one {}' || status=1

for name in "${names[@]}"; do cat "$out/$name.summary"; done | tee "$out/report.txt"

if [[ ${FUZZ_MINIMISE:-0} == 1 ]]; then
  for name in "${names[@]}"; do
    merged=$out/merged/$name
    rm -rf "$merged" && mkdir -p "$merged"
    cp tests/fuzz/corpus/"$name"/* "$merged"/ 2>/dev/null || true
    # Edges only, not how often each runs: tens of inputs rather than hundreds.
    "$build/tests/fuzz/zx_fuzz_$name" -merge=1 -use_counters=0 -max_len="$(max_len "$name")" \
      "$merged" "$out/corpus/$name" >"$out/$name.merge.log" 2>&1
    rm -rf tests/fuzz/corpus/"$name" && cp -r "$merged" tests/fuzz/corpus/"$name"
    echo "$name: $(ls "$merged" | wc -l) inputs kept in tests/fuzz/corpus/$name"
  done
fi

if ls "$out"/findings/* >/dev/null 2>&1; then
  echo "Findings (replay one with $build/tests/fuzz/zx_fuzz_NAME FILE):"
  ls "$out"/findings/
  status=1
fi
exit $status
