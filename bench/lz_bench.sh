#!/usr/bin/env bash
# LZ encoder benchmark: builds two corpora from files of this machine (text: the license texts
# and the package change logs; executables: ELF programs from /usr/bin; about 32 MB each, in a
# fixed order so runs compare), builds the benchmark against a release build of the core, and
# prints our ratio and speed per level next to gzip -9 and zlib's inflate.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BENCH_DIR:-build/bench}/lz
build=${LZ_BENCH_BUILD:-build/lz-bench}
size=$((32 * 1024 * 1024))
mkdir -p "$dir"
export LC_ALL=C

if [ ! -s "$dir/text.bin" ]; then
    {
        find /usr/share/common-licenses -type f | sort | xargs cat
        find /usr/share/doc -name 'changelog*.gz' -type f | sort | while read -r f; do
            gzip -dc "$f" 2>/dev/null || true
        done
    } | head -c $size > "$dir/text.bin" || true
fi
if [ ! -s "$dir/exe.bin" ]; then
    find /usr/bin -maxdepth 1 -type f | sort | while read -r f; do
        if [ "$(head -c 4 "$f" | od -An -tx1 | tr -d ' ')" = "7f454c46" ]; then cat "$f"; fi
    done | head -c $size > "$dir/exe.bin" || true
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEP_TESTS=OFF > /dev/null
cmake --build "$build" --target zep_pack zep_unpack zep_crypt zep_platform -j2 > /dev/null
lib() { find "$build" -name "lib$1.a" | head -1; }
g++ -O2 -std=c++17 -fno-exceptions -fno-rtti -Isrc bench/lz_bench.cpp \
    -Wl,--start-group $(lib zep_pack) $(lib zep_sfx) $(lib zep_extract) $(lib zep_archive) \
    $(lib zep_unpack) $(lib zep_crypt) $(lib zep_run) $(lib zep_platform) -Wl,--end-group -lz -o "$dir/lz_bench"

for corpus in text exe; do
    f="$dir/$corpus.bin"
    start=$(date +%s.%N)
    gz=$(gzip -9 -c "$f" | wc -c)
    end=$(date +%s.%N)
    awk -v n="$(stat -c %s "$f")" -v g="$gz" -v t="$(echo "$end - $start" | bc)" -v c="$corpus" \
        'BEGIN { printf "gzip -9 %s: %d bytes, %.2f%%, %.1f MB/s\n", c, g, 100 * g / n, n / t / 1e6 }'
done
"$dir/lz_bench" ${LZ_LEVELS:+--levels "$LZ_LEVELS"} "$dir/text.bin" "$dir/exe.bin"
