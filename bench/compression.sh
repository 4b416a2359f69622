#!/usr/bin/env bash
# Compression ratio and speed of every `zep create` method and level against gzip -9, bzip2 -9,
# xz -9 and zstd -19, all run as commands on the same corpora (zep packs the folder as one solid
# archive, the others pack its tar). Unpacking is `zep test` against decompression to /dev/null.
# Usage: bench/compression.sh [ZEP] [CORPORA]   (corpora from bench/corpora.sh; BENCH_LEVELS
# chooses zep's levels, all five by default)
set -uo pipefail
cd "$(dirname "$0")/.."
zep=${1:-build/native/zep}
corpora=${2:-${BENCH_DIR:-build/bench}/corpora}
work=$(dirname "$corpora")/compression
mkdir -p "$work"
now() { date +%s.%N; }
rate() { awk -v b="$1" -v t="$2" 'BEGIN { if (t > 0) printf "%9.2f", b / 1e6 / t; else printf "%9s", "-" }'; }

# row LABEL BYTES PACKED_FILE PACK_SECONDS UNPACK_SECONDS
row() {
    local ratio
    ratio=$(awk -v p="$(stat -c %s "$3")" -v b="$2" 'BEGIN { printf "%6.3f", p / b }')
    printf '  %-22s %s %s %s\n' "$1" "$ratio" "$(rate "$2" "$4")" "$(rate "$2" "$5")"
}

for corpus in text exe mixed; do
    tar="$corpora/$corpus.tar"
    [ -f "$tar" ] || { echo "$corpus: corpus missing, run bench/corpora.sh"; continue; }
    bytes=$(stat -c %s "$tar")
    printf '\n%s (%.1f MB)            ratio pack MB/s unpack MB/s\n' "$corpus" "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')"
    for method in store lz ppm; do
        levels=${BENCH_LEVELS:-1 2 3 4 5}
        [ "$method" = store ] && levels=3
        for level in $levels; do
            label="zep $method"
            [ "$method" = store ] || label="zep $method --level $level"
            archive="$work/$corpus-$method-$level.zep"
            rm -f "$archive"
            t0=$(now)
            if ! "$zep" create "$archive" -C "$corpora/$corpus" . --method "$method" --level "$level" \
                    --solid --quiet >/dev/null 2>&1 || [ ! -s "$archive" ]; then
                printf '  %-22s n/a (not built yet)\n' "$label"
                rm -f "$archive"
                break
            fi
            t1=$(now)
            "$zep" test "$archive" >/dev/null 2>&1 || label="$label (TEST FAILED)"
            t2=$(now)
            row "$label" "$bytes" "$archive" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
                "$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')"
            rm -f "$archive"
        done
    done
    while IFS='|' read -r label pack unpack suffix; do
        out="$work/$corpus.tar$suffix"
        t0=$(now)
        $pack < "$tar" > "$out" || { printf '  %-22s failed\n' "$label"; continue; }
        t1=$(now)
        $unpack < "$out" > /dev/null
        t2=$(now)
        row "$label" "$bytes" "$out" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
            "$(awk -v a="$t1" -v b="$t2" 'BEGIN { print b - a }')"
        rm -f "$out"
    done <<'TOOLS'
gzip -9|gzip -9 -c|gzip -dc|.gz
bzip2 -9|bzip2 -9 -c|bzip2 -dc|.bz2
xz -9|xz -9 -T1 -c|xz -dc|.xz
zstd -19|zstd -19 -q -c|zstd -dc -q|.zst
TOOLS
done
