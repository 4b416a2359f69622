#!/usr/bin/env python3
# Makes the folder of many small text files that bench/many_files.sh packs: 20,000 files of about
# 90 bytes (1.8 MB), the lines of the text corpus dealt out in order, 100 files to a folder.
# Same corpus, same folder. Usage: many_files.py TEXT_CORPUS_DIR OUT_DIR [COUNT]
import os
import sys

src, out = sys.argv[1], sys.argv[2]
count = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
lines = []
for root, dirs, files in sorted(os.walk(src)):
    dirs.sort()
    for name in sorted(files):
        with open(os.path.join(root, name), 'rb') as f:
            lines.extend(l for l in f.read().splitlines(keepends=True) if l.strip())
        if len(lines) > count * 4:
            break
    if len(lines) > count * 4:
        break
at = 0
for i in range(count):
    folder = os.path.join(out, 'd%03d' % (i // 100))
    os.makedirs(folder, exist_ok=True)
    take = 1 + i % 2  # 1 or 2 lines
    with open(os.path.join(folder, 'f%05d.txt' % i), 'wb') as f:
        f.write(b''.join(lines[at:at + take]))
    at += take
