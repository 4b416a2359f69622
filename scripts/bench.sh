#!/usr/bin/env bash
# Benchmarks (speed and memory targets live here, never in tests): builds a Release tree with the
# benchmark programs, makes the corpora, then runs zep_bench, the compression table and the
# other bench/*.sh scripts. Figures go to stdout and to build/bench/latest.txt.
# Usage: scripts/bench.sh [--full]
#   default (`make bench`, about 10 minutes on a 2-core machine): every codec on the first 8 MiB
#   of each corpus tar, `zep create` at levels 1, 3 and 5 of each method, the many-files table;
#   --full (`make bench-full`): whole corpora, every level, and every bench/*.sh script.
set -euo pipefail
cd "$(dirname "$0")/.."
full=0
[ "${1:-}" = --full ] && full=1
dir=build/bench-release
mkdir -p build/bench
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZEP_BENCH=ON -DZEP_TESTS=OFF >/dev/null
cmake --build "$dir" --target zep zep_bench -j"${JOBS:-2}"
bench/corpora.sh >/dev/null
sample=()
[ "$full" = 1 ] || sample=(--sample 8)
{
    echo "Machine: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores; $(date -u +%Y-%m-%d)"
    echo "Command: scripts/bench.sh $([ "$full" = 1 ] && echo --full)"
    "$dir/bench/zep_bench" build/bench/corpora "$dir/zep" "${sample[@]}"
    echo
    echo "Compression with the command-line tools:"
    BENCH_LEVELS=$([ "$full" = 1 ] && echo "1 2 3 4 5" || echo "1 3 5") bench/compression.sh "$dir/zep" build/bench/corpora
    echo
    bench/many_files.sh "$dir/zep" build/bench/corpora
} 2>&1 | tee build/bench/latest.txt
[ "$full" = 1 ] || exit 0
for b in bench/*.sh; do
    case "$b" in bench/corpora.sh | bench/compression.sh | bench/many_files.sh) continue ;; esac
    [ -x "$b" ] && "$b"
done
