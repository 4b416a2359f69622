#!/usr/bin/env bash
# Benchmarks (speed and memory targets live here, never in tests): builds a Release tree with the
# benchmark programs, makes the corpora, then runs zep_bench, the compression table and the
# other bench/*.sh scripts. Figures go to stdout and to build/bench/latest.txt.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/bench-release
mkdir -p build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZEP_BENCH=ON -DZEP_TESTS=OFF >/dev/null
cmake --build "$dir" --target zep zep_bench -j"${JOBS:-2}"
bench/corpora.sh >/dev/null
{
    echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; $(date -u +%Y-%m-%d)"
    "$dir/bench/zep_bench" build/bench/corpora "$dir/zep"
    echo
    echo "Compression with the command-line tools:"
    bench/compression.sh "$dir/zep" build/bench/corpora
} 2>&1 | tee build/bench/latest.txt
for b in bench/*.sh; do
    case "$b" in bench/corpora.sh | bench/compression.sh) continue ;; esac
    [ -x "$b" ] && "$b"
done
