#!/usr/bin/env bash
# Stored extraction of a 1 GiB file against cp of the same file, in the same run; peak memory of
# the extraction. Needs about 3 GiB of free disk in BENCH_DIR (default: build/bench).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BENCH_DIR:-build/bench}/stored
mkdir -p "$dir"
zep=build/native/zep
if [ ! -f "$dir/big.bin" ]; then
    head -c $((1024 * 1024 * 1024)) /dev/urandom > "$dir/big.bin"
fi
rm -f "$dir/big.zep"
"$zep" create "$dir/big.zep" -C "$dir" big.bin --method store --quiet
best() { sort -n | head -1; }
run_times() {
    for i in 1 2 3; do
        rm -rf "$dir/out" "$dir/copy.bin"; sync
        /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1
    done
}
echo "extract 1 GiB stored (seconds, peak KiB), best of 3:"
ext=$(run_times "$zep" extract "$dir/big.zep" -o "$dir/out" --quiet | best)
cpt=$(run_times cp "$dir/big.bin" "$dir/copy.bin" | best)
echo "  zep extract: $ext"
echo "  cp:          $cpt"
python3 - "$ext" "$cpt" <<'PY'
import sys
e, m = sys.argv[1].split(); c = sys.argv[2].split()[0]
mb = 1024
print(f"  zep extract {mb/float(e):.0f} MB/s, cp {mb/float(c):.0f} MB/s, ratio {float(c)/float(e):.2f} of cp's speed; peak RSS {int(m)/1024:.1f} MiB")
PY
rm -rf "$dir/out" "$dir/copy.bin"
