#!/usr/bin/env bash
# PPM packing on a text corpus gathered from this machine (license texts, package copyright
# files, man pages uncompressed): our ratio against xz -9 and our decoding speed against
# bzip2 -d in the same run, the peak memory of extraction against the model heap, then the
# in-memory figures of ppm_bench. Release build: BUILD (default build/native).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/native}
zep=$build/zep
dir=${BENCH_DIR:-build/bench}/ppm
mkdir -p "$dir"
[ -x "$zep" ] || { echo "ppm_bench: build $zep first (make native)"; exit 1; }

corpus=$dir/corpus.txt
if [ ! -s "$corpus" ]; then
    {
        cat /usr/share/common-licenses/* 2>/dev/null || true
        find /usr/share/doc -name copyright -type f -print0 2>/dev/null | sort -z | xargs -0 cat 2>/dev/null || true
        find /usr/share/man/man1 /usr/share/man/man5 /usr/share/man/man8 -name '*.gz' -print0 2>/dev/null |
            sort -z | head -z -n 1500 | xargs -0 zcat 2>/dev/null || true
    } > "$corpus"
fi
size=$(stat -c %s "$corpus")
echo "corpus: $size bytes"

# The in-memory bench needs the libraries of that build.
lib() { find "$build" -name "lib$1.a" | head -1; }
bench=$dir/ppm_bench
if [ ! -x "$bench" ] || [ bench/ppm_bench.cpp -nt "$bench" ]; then
    g++ -std=c++17 -O2 -fno-exceptions -fno-rtti -Isrc bench/ppm_bench.cpp -o "$bench" \
        -Wl,--start-group $(lib zep_pack) $(lib zep_sfx) $(lib zep_extract) $(lib zep_archive) \
        $(lib zep_unpack) $(lib zep_crypt) $(lib zep_run) $(lib zep_platform) -Wl,--end-group
fi

# Best wall time of RUNS runs (default 3), and the peak RSS (KiB) of the last.
timed() {
    local best=999999 rss=0 t m
    for _ in $(seq "${RUNS:-3}"); do
        /usr/bin/time -o "$dir/time.txt" -f "%e %M" "$@" > /dev/null 2>&1
        read -r t m < "$dir/time.txt"
        best=$(python3 -c "print(min($best, $t))"); rss=$m
    done
    echo "$best $rss"
}

xz -9 -k -c "$corpus" > "$dir/corpus.xz"
bzip2 -9 -k -c "$corpus" > "$dir/corpus.bz2"
xzsize=$(stat -c %s "$dir/corpus.xz")
read -r bzt _ <<< "$(timed bzip2 -d -c "$dir/corpus.bz2")"
printf "xz -9:        ratio %.4f\n" "$(python3 -c "print($xzsize/$size)")"
printf "bzip2 -d:     %.1f MB/s\n" "$(python3 -c "print($size/1e6/max($bzt,0.01))")"

# Order,heap pairs; PPM_SETTINGS replaces the list, PPM_ONLY=1 skips the in-memory figures.
for setting in ${PPM_SETTINGS:-4,16 6,16 6,64 8,128 16,128 16,256 31,256 6,1}; do
    set -- ${setting/,/ }
    archive=$dir/corpus-o$1-m$2.zep
    rm -f "$archive"
    read -r ct _ <<< "$(RUNS=1 timed "$zep" create "$archive" -C "$dir" corpus.txt --method ppm --ppm-order "$1" --ppm-memory "$2" --quiet)"
    rm -rf "$dir/out"; mkdir -p "$dir/out"
    read -r dt rss <<< "$(timed "$zep" test "$archive" --quiet)"
    asize=$(stat -c %s "$archive")
    python3 - "$1" "$2" "$asize" "$size" "$xzsize" "$dt" "$bzt" "$rss" "$ct" <<'PY'
import sys
order, heap, a, n, x, dt, bzt, rss, ct = sys.argv[1:]
a, n, x = int(a), int(n), int(x)
dt, bzt, ct = max(float(dt), 0.01), max(float(bzt), 0.01), max(float(ct), 0.01)
print(f"zep ppm order {order:>2} heap {heap:>3} MiB: ratio {a/n:.4f} ({a/x:.3f} of xz -9), "
      f"decode {n/1e6/dt:.1f} MB/s ({bzt/dt:.2f} of bzip2 -d), pack {n/1e6/ct:.1f} MB/s, "
      f"peak RSS {int(rss)/1024:.0f} MiB for a {heap} MiB heap")
PY
done

[ -z "${PPM_ONLY:-}" ] || exit 0
echo "in memory (processor time):"
"$bench" 0 "$corpus"
