#!/usr/bin/env bash
# Short runs of every fuzz target (libFuzzer, clang, ASan+UBSan), FUZZ_SECONDS each (default 60).
# --seeds: run every target once over its kept corpus, the seeds and the saved regressions (for
# make test). --merge: after the runs, minimise what they found into the kept corpus.
# Seeds: archives of our packer and the conformance fixtures (fuzz/make_seeds.py); the kept,
# minimised corpus is fuzz/corpus/<target>/; fuzz/regressions/<target>/ keeps the inputs of
# faults found and fixed. See docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/.."
ls fuzz/*.cpp >/dev/null 2>&1 || { echo "no fuzz targets yet"; exit 0; }

mode=fuzz
merge=0
[ "${1:-}" = "--seeds" ] && mode=seeds
[ "${1:-}" = "--merge" ] && merge=1
seconds=${FUZZ_SECONDS:-60}
out=build/fuzz
targets=(fuzz_extract fuzz_header fuzz_unpack fuzz_filter_vm fuzz_script fuzz_codec)

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_SANITIZE=ON \
    -DZEP_TESTS=OFF -DZEP_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$out" -j"${JOBS:-2}" --target "${targets[@]}" >/dev/null

zep=build/native/zep
[ -x "$zep" ] || zep=build/asan/zep
python3 fuzz/make_seeds.py --zep "$zep" --out "$out/seeds" >/dev/null

failed=()
for t in "${targets[@]}"; do
    dirs=()
    for d in "fuzz/corpus/$t" "$out/seeds/$t" "fuzz/regressions/$t"; do
        [ -d "$d" ] && dirs+=("$d")
    done
    # A jump out of AbortRun skips the destructors of the frames between (see fuzz_support.h),
    # which leaks by design: leak checks are left to the targets that never abort.
    leaks=1
    case $t in fuzz_extract|fuzz_header) leaks=0 ;; esac
    export ASAN_OPTIONS="detect_leaks=$leaks"
    if [ "$mode" = seeds ]; then
        echo "== $t: seeds"
        if ! "$out/$t" -runs=0 "${dirs[@]}" 2>"$out/$t.log"; then
            tail -n 40 "$out/$t.log"; failed+=("$t")
        fi
        continue
    fi
    mkdir -p "$out/corpus/$t" "$out/artifacts"
    echo "== $t: ${seconds}s"
    if "$out/$t" "$out/corpus/$t" "${dirs[@]}" -max_total_time="$seconds" -timeout=60 \
        -rss_limit_mb=3072 -detect_leaks=$leaks -print_final_stats=1 \
        -artifact_prefix="$out/artifacts/$t-" 2>"$out/$t.log"; then
        grep -E "stat::number_of_executed_units|cov:" "$out/$t.log" | tail -n 2
    else
        tail -n 60 "$out/$t.log"; failed+=("$t")
    fi
    if [ $merge = 1 ]; then
        mkdir -p "fuzz/corpus/$t"
        "$out/$t" -merge=1 -max_len=65536 -timeout=60 -rss_limit_mb=3072 "fuzz/corpus/$t" \
            "$out/corpus/$t" "${dirs[@]}" >"$out/$t.merge.log" 2>&1 || tail -n 20 "$out/$t.merge.log"
    fi
done
if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]} (inputs in $out/artifacts)"
    exit 1
fi
echo "fuzz: all targets clean"
