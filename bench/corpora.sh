#!/usr/bin/env bash
# Builds the benchmark corpora from files found on this machine: text, x86 executables, a mixed
# tree and a tree of 5000 small files, each as a folder and as a tar of it. Same machine, same
# corpora: file lists are sorted, sizes capped, and the tars carry fixed owners and times.
# Usage: bench/corpora.sh [OUT]   (default build/bench/corpora; rebuilt only when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-${BENCH_DIR:-build/bench}/corpora}
export LC_ALL=C
MB=$((1024 * 1024))

# add_files NAME CAP_BYTES PER_FILE_CAP: copies the files listed on stdin (sorted by the caller)
# into $out/NAME under their path, until the corpus holds CAP_BYTES; larger files are skipped.
add_files() {
    local name=$1 cap=$2 fileCap=$3 total size f
    total=$(du -sb "$out/$name" 2>/dev/null | cut -f1)
    while IFS= read -r f; do
        [ -f "$f" ] && [ -r "$f" ] || continue
        size=$(stat -Lc %s "$f")
        [ "$size" -gt 0 ] && [ "$size" -le "$fileCap" ] || continue
        [ $((total + size)) -le "$cap" ] || continue
        mkdir -p "$out/$name$(dirname "$f")"
        cp -L "$f" "$out/$name$f"
        total=$((total + size))
    done
}

# add_man NAME CAP_BYTES LIMIT_FILES: decompressed manual pages, English ones first.
add_man() {
    local name=$1 cap=$2 limit=$3 total=0 count=0 f dest
    while IFS= read -r f; do
        [ "$count" -lt "$limit" ] || break
        dest="$out/$name${f%.gz}"
        mkdir -p "$(dirname "$dest")"
        gzip -dc "$f" > "$dest" 2>/dev/null || { rm -f "$dest"; continue; }
        total=$((total + $(stat -c %s "$dest")))
        count=$((count + 1))
        if [ "$total" -gt "$cap" ]; then rm -f "$dest"; break; fi
    done < <(find /usr/share/man/man* -name '*.gz' -type f | sort; \
             find /usr/share/man -name '*.gz' -type f | grep -v '^/usr/share/man/man' | sort)
}

make_tar() {
    tar --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -C "$out/$1" -cf "$out/$1.tar" .
}

build() {
    local name=$1
    [ -f "$out/$name.tar" ] && return 0
    rm -rf "${out:?}/$name"
    mkdir -p "$out/$name"
    echo "corpus $name ..." >&2
    "build_$name"
    make_tar "$name"
    printf '  %-6s %5d files %6.1f MB\n' "$name" "$(find "$out/$name" -type f | wc -l)" \
        "$(echo "$(stat -c %s "$out/$name.tar") / $MB" | bc -l)" >&2
}

build_text() {
    find /usr/share/common-licenses -type f | sort | add_files text $((2 * MB)) $MB
    find /usr/share/doc -name copyright -type f | sort | add_files text $((8 * MB)) $MB
    add_man text $((16 * MB)) 100000
}

build_exe() {
    { find /usr/bin -maxdepth 1 -type f | sort; ls /usr/lib/x86_64-linux-gnu/*.so* | sort; } |
        while IFS= read -r f; do
            # ELF files only: scripts in /usr/bin are text
            [ "$(head -c 4 "$f" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ] && echo "$f"
        done | add_files exe $((32 * MB)) $((3 * MB))
}

build_mixed() {
    find /usr/include -name '*.h' -type f | sort | add_files mixed $((6 * MB)) $MB
    find /usr/lib/python3.11 -path '*/test' -prune -o -name '*.py' -type f -print | sort |
        add_files mixed $((12 * MB)) $MB
    find /usr/share/locale -name '*.mo' -type f | sort | add_files mixed $((16 * MB)) $MB
    find /usr/share/icons -name '*.png' -type f | sort | add_files mixed $((19 * MB)) $MB
    find /usr/share/man/man1 -name '*.gz' -type f | sort | add_files mixed $((21 * MB)) $MB
    find /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*' -type f | sort | add_files mixed $((28 * MB)) $((2 * MB))
}

# An installer's worth of small files: 5000 manual pages, decompressed.
build_small() {
    add_man small $((64 * MB)) 5000
}

mkdir -p "$out"
for c in text exe mixed small; do build "$c"; done
echo "$out"
