#!/usr/bin/env bash
# Short runs of every fuzz target (libFuzzer, clang, ASan+UBSan), FUZZ_SECONDS each (default 60).
# --seeds: run every target once over its seed corpus and the saved regressions (for make test).
# Seeds: archives of our packer and the conformance fixtures (fuzz/make_seeds.py);
# fuzz/regressions/<target>/ keeps the inputs of faults found and fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
ls fuzz/*.cpp >/dev/null 2>&1 || { echo "no fuzz targets yet"; exit 0; }

mode=fuzz
[ "${1:-}" = "--seeds" ] && mode=seeds
seconds=${FUZZ_SECONDS:-60}
out=build/fuzz
targets=(fuzz_extract fuzz_header fuzz_unpack fuzz_filter_vm fuzz_script)

CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_SANITIZE=ON \
    -DZEP_TESTS=OFF -DZEP_FUZZ=ON >/dev/null
cmake --build "$out" -j"${JOBS:-2}" --target "${targets[@]}" >/dev/null

zep=build/native/zep
[ -x "$zep" ] || zep=build/asan/zep
python3 fuzz/make_seeds.py --zep "$zep" --out "$out/seeds" >/dev/null

failed=()
for t in "${targets[@]}"; do
    dirs=("$out/seeds/$t")
    [ -d "fuzz/regressions/$t" ] && dirs+=("fuzz/regressions/$t")
    if [ "$mode" = seeds ]; then
        echo "== $t: seeds"
        if ! "$out/$t" -runs=0 "${dirs[@]}" 2>"$out/$t.log"; then
            tail -n 40 "$out/$t.log"; failed+=("$t")
        fi
        continue
    fi
    mkdir -p "$out/corpus/$t" "$out/artifacts"
    echo "== $t: ${seconds}s"
    # A jump out of AbortRun skips the destructors of the frames between (see fuzz_support.h),
    # which leaks by design: leak checks are left to the targets that never abort.
    leaks=1
    case $t in fuzz_extract|fuzz_header) leaks=0 ;; esac
    if "$out/$t" "$out/corpus/$t" "${dirs[@]}" -max_total_time="$seconds" -timeout=60 \
        -rss_limit_mb=3072 -detect_leaks=$leaks -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$t-" 2>"$out/$t.log"; then
        grep -E "stat::number_of_executed_units|cov:" "$out/$t.log" | tail -n 2
    else
        tail -n 60 "$out/$t.log"; failed+=("$t")
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]} (inputs in $out/artifacts)"
    exit 1
fi
echo "fuzz: all targets clean"
