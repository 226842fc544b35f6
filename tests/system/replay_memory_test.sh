#!/usr/bin/env bash
# A recording with a large header (a 96 MiB ZORAX.SCO in it): --verify holds
# the header's bytes once, so its peak memory stays well under twice the
# header (it was three times), and it says the recording has no steps.
#
# Usage: tests/system/replay_memory_test.sh path/to/zorax
# Needs python3.
set -euo pipefail

game="${1:?usage: replay_memory_test.sh path/to/zorax}"
[[ -x "$game" ]] || { echo "FAIL: no game binary at $game"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/zorax-replay-memory-XXXXXX")"
trap 'rm -rf "$work"' EXIT
export ZORAX_DIR="$work/data" TMPDIR="$work"

mib=96
python3 - "$work/big.zrec" "$mib" <<'PY'
import struct, sys, zlib
size = int(sys.argv[2]) << 20
version = b"1.0.0"
h = bytes([len(version)]) + version + b"\x00" + struct.pack("<Q", 0)
h += b"\x00" + struct.pack("<I", 0)                   # no ZORAX.CFG
h += b"\x01" + struct.pack("<I", size) + b"x" * size  # a large ZORAX.SCO
with open(sys.argv[1], "wb") as f:
    f.write(b"ZORAXREC" + struct.pack("<H", 1) + struct.pack("<I", len(h)) + h + struct.pack("<I", zlib.crc32(h)))
PY

# The peak resident memory of --verify, in KB.
peak="$(python3 - "$game" "$work/big.zrec" "$work/err.txt" <<'PY'
import resource, subprocess, sys
with open(sys.argv[3], "wb") as err:
    subprocess.run([sys.argv[1], "--verify", sys.argv[2]], stdout=subprocess.DEVNULL, stderr=err)
print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
PY
)"
grep -q "the recording stops after step 0" "$work/err.txt" || { echo "FAIL: $(cat "$work/err.txt")"; exit 1; }
header_kb=$((mib * 1024))
echo "--verify of a recording with a $mib MiB header: peak $peak KB"
((peak < header_kb * 3 / 2)) || { echo "FAIL: peak memory $peak KB for a header of $header_kb KB"; exit 1; }
echo "PASS"
