#!/usr/bin/env bash
# Short runs of every fuzz target (libFuzzer, clang, ASan+UBSan), FUZZ_SECONDS each (default 60).
# --seeds: run every target once over its kept corpus, the seeds and the saved regressions (for
# make test). --merge: after the runs, make the kept corpus anew, minimised (see merge_corpus);
# --merge-only: that alone, from what earlier runs left in build/fuzz/corpus.
# --parallel: all targets at once, each one job under `nice -n FUZZ_NICE` (default 15), for long
# campaigns on a shared machine; FUZZ_TARGETS="a b" picks targets, FUZZ_TIMEOUT (default 600
# s wall clock: a starved process on a loaded machine must not count as a hang) the hang limit.
# Seeds: archives of our packer and the conformance fixtures (fuzz/make_seeds.py); the kept,
# minimised corpus is fuzz/corpus/<target>/; fuzz/regressions/<target>/ keeps the inputs of
# faults found and fixed. See docs/fuzzing.md.
set -euo pipefail
cd "$(dirname "$0")/.."
ls fuzz/*.cpp >/dev/null 2>&1 || { echo "no fuzz targets yet"; exit 0; }

mode=fuzz
merge=0
parallel=0
for arg in "$@"; do
    case $arg in
        --seeds) mode=seeds ;;
        --merge) merge=1 ;;
        --merge-only) merge=1; mode=none ;;
        --parallel) parallel=1 ;;
        *) echo "usage: $0 [--seeds | --merge-only | [--parallel] [--merge]]"; exit 64 ;;
    esac
done
seconds=${FUZZ_SECONDS:-60}
hang=${FUZZ_TIMEOUT:-600}
out=build/fuzz
targets=(fuzz_extract fuzz_header fuzz_unpack fuzz_filter_vm fuzz_script fuzz_codec fuzz_pack)
[ -n "${FUZZ_TARGETS:-}" ] && read -r -a targets <<<"$FUZZ_TARGETS"

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEP_SANITIZE=ON \
    -DZEP_TESTS=OFF -DZEP_FUZZ=ON "${launcher[@]}" >/dev/null
cmake --build "$out" -j"${JOBS:-2}" --target "${targets[@]}" >/dev/null

zep=build/native/zep
[ -x "$zep" ] || zep=build/asan/zep
python3 fuzz/make_seeds.py --zep "$zep" --out "$out/seeds" >/dev/null

# The directories a target reads its inputs from, besides the corpus a run grows.
input_dirs() {
    for d in "fuzz/corpus/$1" "$out/seeds/$1" "fuzz/regressions/$1"; do
        [ -d "$d" ] && echo "$d"
    done
}

# A jump out of AbortRun skips the destructors of the frames between (see fuzz_support.h),
# which leaks by design: leak checks are left to the targets that never abort.
leak_check() {
    case $1 in fuzz_extract|fuzz_header) echo 0 ;; *) echo 1 ;; esac
}

# One target for $seconds; its log is $out/<target>.log. fuzz_pack works in a folder of its
# own, so paths handed to the fuzzer are absolute.
campaign() {
    local t=$1 leaks
    leaks=$(leak_check "$t")
    mkdir -p "$out/corpus/$t" "$out/artifacts"
    mapfile -t dirs < <(input_dirs "$t")
    ASAN_OPTIONS="detect_leaks=$leaks" ${niced[@]+"${niced[@]}"} "$out/$t" "$out/corpus/$t" "${dirs[@]}" \
        -max_total_time="$seconds" -timeout="$hang" -rss_limit_mb=2048 -detect_leaks="$leaks" \
        -print_final_stats=1 -artifact_prefix="$PWD/$out/artifacts/$t-" >"$out/$t.log" 2>&1
}

report() {
    local t=$1 status=$2
    if [ "$status" = 0 ]; then
        echo "== $t: $(grep -aE "^#[0-9]+.*cov:" "$out/$t.log" | tail -n 1 | cut -d' ' -f1-9)," \
             "$(grep -aE "average_exec_per_sec" "$out/$t.log" | awk '{print $2}')/s"
    else
        echo "== $t: FAILED"; tail -n 60 "$out/$t.log"; failed+=("$t")
    fi
}

# The kept corpus is made anew from everything known (kept corpus, what the runs grew, seeds,
# regressions): libFuzzer's merge into an empty folder keeps the smallest set of inputs that
# covers every feature, so the corpus does not only grow. Inputs above FUZZ_MERGE_MAX_LEN
# (default 8192 bytes; fuzz_pack 65536, its files need room) are left out: the generated seeds
# bring the large archives to every run anyway.
merge_corpus() {
    local t=$1 max=${FUZZ_MERGE_MAX_LEN:-8192} fresh="$out/merged/$1"
    [ "$t" = fuzz_pack ] && [ -z "${FUZZ_MERGE_MAX_LEN:-}" ] && max=65536
    rm -rf "$fresh"
    mkdir -p "$fresh" "$out/corpus/$t"
    mapfile -t dirs < <(input_dirs "$t")
    if ASAN_OPTIONS="detect_leaks=0" "$out/$t" -merge=1 -max_len="$max" -timeout="$hang" -rss_limit_mb=3072 \
        "$fresh" "$out/corpus/$t" "${dirs[@]}" >"$out/$t.merge.log" 2>&1; then
        rm -rf "fuzz/corpus/$t"
        mv "$fresh" "fuzz/corpus/$t"
        echo "== $t: kept corpus $(ls "fuzz/corpus/$t" | wc -l) inputs, $(du -sh --apparent-size "fuzz/corpus/$t" | cut -f1)"
    else
        echo "== $t: merge failed, kept corpus unchanged"; tail -n 20 "$out/$t.merge.log"
    fi
}

failed=()
niced=()
if [ "$mode" = seeds ]; then
    for t in "${targets[@]}"; do
        echo "== $t: seeds"
        mapfile -t dirs < <(input_dirs "$t")
        mkdir -p "$out/artifacts"
        if ! ASAN_OPTIONS="detect_leaks=$(leak_check "$t")" "$out/$t" -runs=0 -artifact_prefix="$PWD/$out/artifacts/$t-" \
            "${dirs[@]}" 2>"$out/$t.log"; then
            tail -n 40 "$out/$t.log"; failed+=("$t")
        fi
    done
elif [ "$mode" = none ]; then
    :
elif [ $parallel = 1 ]; then
    niced=(nice -n "${FUZZ_NICE:-15}")
    declare -A pids
    for t in "${targets[@]}"; do
        campaign "$t" &
        pids[$t]=$!
    done
    echo "== ${targets[*]}: ${seconds}s each, all at once (logs in $out/<target>.log)"
    for t in "${targets[@]}"; do
        status=0
        wait "${pids[$t]}" || status=$?
        report "$t" "$status"
    done
else
    for t in "${targets[@]}"; do
        echo "== $t: ${seconds}s"
        status=0
        campaign "$t" || status=$?
        report "$t" "$status"
    done
fi
if [ $merge = 1 ]; then
    for t in "${targets[@]}"; do
        merge_corpus "$t"
    done
fi
if [ ${#failed[@]} -ne 0 ]; then
    echo "FAILED: ${failed[*]} (inputs in $out/artifacts)"
    exit 1
fi
echo "fuzz: all targets clean"
