#!/usr/bin/env bash
# 20,000 small text files (bench/many_files.py): `zep create` and `zep extract` against
# `tar czf` and `tar xzf` run in turn with them, best of REPEATS (CPU seconds, user + system,
# and wall seconds), with zep's peak memory and the archive sizes.
# Usage: bench/many_files.sh [ZEP] [CORPORA] [REPEATS]   (default build/native/zep, 3)
set -euo pipefail
cd "$(dirname "$0")/.."
zep=$(realpath "${1:-build/native/zep}")
corpora=${2:-${BENCH_DIR:-build/bench}/corpora}
repeats=${3:-3}
work=$(realpath -m "$(dirname "$corpora")/many_files")
src=$work/src
if [ ! -d "$src" ]; then
    mkdir -p "$work"
    python3 bench/many_files.py "$corpora/text" "$src"
fi
files=$(find "$src" -type f | wc -l)
bytes=$(find "$src" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')

# best A B: runs the commands in the arrays named A and B in turn, REPEATS times each, so that a
# load that comes and goes hits both alike; prints "CPU WALL PEAK" of each on its own line: the
# smallest CPU and wall seconds and the largest peak memory of its runs.
best() {
    local -n first=$1 second=$2
    local cpu=(999999 999999) wall=(999999 999999) peak=(0 0) i u s e m
    for _ in $(seq "$repeats"); do
        for i in 0 1; do
            rm -rf "$work/out" && mkdir -p "$work/out"
            if [ "$i" = 0 ]; then
                /usr/bin/time -o "$work/time" -f '%U %S %e %M' "${first[@]}" >/dev/null 2>&1
            else
                /usr/bin/time -o "$work/time" -f '%U %S %e %M' "${second[@]}" >/dev/null 2>&1
            fi
            read -r u s e m <<<"$(tail -1 "$work/time")"
            cpu[i]=$(awk -v a="${cpu[i]}" -v b="$u" -v c="$s" 'BEGIN { print (b + c < a) ? b + c : a }')
            wall[i]=$(awk -v a="${wall[i]}" -v b="$e" 'BEGIN { print (b < a) ? b : a }')
            peak[i]=$(( m > peak[i] ? m : peak[i] ))
        done
    done
    echo "${cpu[0]} ${wall[0]} ${peak[0]}"
    echo "${cpu[1]} ${wall[1]} ${peak[1]}"
}

printf 'Many small files (%d files, %.2f MB of data; best of %d, tar run in turn with zep)\n' "$files" \
    "$(awk -v b="$bytes" 'BEGIN { print b / 1e6 }')" "$repeats"
printf '  %-26s %8s %8s %8s %10s %9s\n' "" "CPU s" "wall s" "peak MB" "size" "zep/tar"
row() {  # LABEL "CPU WALL PEAK" SIZE [REFERENCE_CPU]
    local cpu wall peak ratio=""
    read -r cpu wall peak <<<"$2"
    [ -n "${4:-}" ] && ratio=$(awk -v a="$cpu" -v b="$4" 'BEGIN { printf "%.2f", a / b }')
    printf '  %-26s %8.2f %8.2f %8.1f %10s %9s\n' "$1" "$cpu" "$wall" "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$3" "$ratio"
}
tarPackCommand=(tar czf "$work/a.tgz" -C "$src" .)
zepPackCommand=("$zep" create --quiet --force "$work/a.zep" -C "$src" .)
tarUnpackCommand=(tar xzf "$work/a.tgz" -C "$work/out")
zepUnpackCommand=("$zep" extract --quiet "$work/a.zep" -o "$work/out")
{ read -r tarPack; read -r zepPack; } < <(best tarPackCommand zepPackCommand)
{ read -r tarUnpack; read -r zepUnpack; } < <(best tarUnpackCommand zepUnpackCommand)
row "tar czf" "$tarPack" "$(stat -c %s "$work/a.tgz")"
row "zep create" "$zepPack" "$(stat -c %s "$work/a.zep")" "$(cut -d' ' -f1 <<<"$tarPack")"
row "tar xzf" "$tarUnpack" ""
row "zep extract" "$zepUnpack" "" "$(cut -d' ' -f1 <<<"$tarUnpack")"
rm -rf "$work/out" "$work/a.tgz" "$work/a.zep" "$work/time"
