#!/usr/bin/env python3
"""Seed corpora for the fuzz targets: archives made by our own packer with every method it
offers, the conformance archives, the packed data of their entries for the decoder target,
a few filter programs and install scripts. Writes OUT/<target>/ folders."""
import argparse
import glob
import hashlib
import os
import random
import shutil
import struct
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
MARKER = b"Zep!\x1a\x07\x00"

SCRIPT = """; installer script
Title=Seed installer
Path=Seed Program
Silent=1
Overwrite=2
SavePath
TempMode=Extract now?@Question
Text
{
<b>Welcome</b> to the "seed" installer,
with a second line.
}
License=Terms
{
Some terms, line one.
}
Setup=setup.exe /quiet, "C:\\Path, with comma"
Shortcut=D, "bin\\tool.exe", "", "Tool", "Tool shortcut"
Delete=old.txt
Presetup=prep.bat
"""


def save(folder, data):
    os.makedirs(folder, exist_ok=True)
    name = hashlib.sha1(data).hexdigest()[:16]
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def packer_archives(zep, work):
    """Archives from zep create: each method, solid, with a script; failures are skipped
    (a method the packer does not offer yet simply gives no seed)."""
    src = os.path.join(work, "input")
    os.makedirs(os.path.join(src, "sub"), exist_ok=True)
    rnd = random.Random(7)
    with open(os.path.join(src, "text.txt"), "w") as f:
        f.write("the quick brown fox jumps over the lazy dog\n" * 200)
    with open(os.path.join(src, "sub", "noise.bin"), "wb") as f:
        f.write(bytes(rnd.randrange(256) for _ in range(3000)))
    with open(os.path.join(src, "sub", "runs.bin"), "wb") as f:
        f.write(b"\x00" * 5000 + bytes(range(256)) * 8)
    script = os.path.join(work, "script.txt")
    with open(script, "w") as f:
        f.write(SCRIPT)
    variants = [["--method", m] for m in ("store", "lz", "ppm", "auto")]
    variants += [["--method", "lz", "--solid"], ["--method", "ppm", "--solid"],
                 ["--method", "store", "--script", script],
                 ["--method", "lz", "--password", "secret"],
                 ["--method", "store", "--password", "secret", "--encrypt-headers"]]
    made = []
    for i, extra in enumerate(variants):
        out = os.path.join(work, "seed%d.zep" % i)
        r = subprocess.run([zep, "create", out, "text.txt", "sub", "-C", src, "--quiet"] + extra,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if r.returncode == 0 and os.path.exists(out):
            made.append(out)
    return made


def entry_data(archive):
    """(unpack version, unpacked size, packed bytes) of every unencrypted packed file entry."""
    pos = archive.find(MARKER)
    if pos < 0:
        return []
    pos += len(MARKER)
    found = []
    while pos + 7 <= len(archive):
        btype = archive[pos + 2]
        flags, size = struct.unpack_from("<HH", archive, pos + 3)
        if size < 7:
            break
        data = 0
        if btype in (0x74, 0x7A) and pos + 32 <= len(archive):
            pack, unp = struct.unpack_from("<II", archive, pos + 7)
            version, method = archive[pos + 24], archive[pos + 25]
            data = pack
            if btype == 0x74 and method != 0x30 and not flags & 0x4:
                found.append((version, unp, archive[pos + size:pos + size + pack]))
        elif btype == 0x73:
            pass
        elif flags & 0x8000 and pos + 11 <= len(archive):
            data = struct.unpack_from("<I", archive, pos + 7)[0]
        if btype == 0x7B:
            break
        pos += size + data
    return found


def unpack_seed(version, unpacked, packed):
    control = (1 if version >= 36 else 0)
    limit = min(unpacked, 0xFFFFFF)
    return bytes([control, limit >> 16 & 255, limit >> 8 & 255, limit & 255]) + packed


def filter_seeds():
    """Register words, a 16-bit program length, the program, the data block. The programs are
    arbitrary byte strings: the machine must cope with any."""
    rnd = random.Random(11)
    regs = struct.pack("<8I", 0, 0, 0, 0x3C000, 256, 0, 0x1000, 0x40000)
    seeds = []
    for length in (0, 1, 7, 40, 200):
        code = bytes(rnd.randrange(256) for _ in range(length))
        block = bytes(rnd.randrange(256) for _ in range(256))
        seeds.append(regs + struct.pack("<H", length) + code + block)
    return seeds


def pack_seeds():
    """Inputs of the packer round trip: options, level, PPM and volume bytes, then the files in
    the byte language of fuzz/fuzz_pack.cpp (F0-F7 a new item, F8 run, F9/FA repeat, FB noise)."""
    text = list(b"The quick brown fox jumps over the lazy dog. " * 3)
    calls = [0xE8, 1, 2, 0, 0, 0x90, 0x90] * 40
    seeds = [
        [0, 0, 0, 0] + text,                                                    # store
        [1 | 4, 2, 0, 0] + text + [0xF0, 0, 0xF8, 40, 65, 0xF9, 100, 3, 0xF0, 7] + text,
        [2 | 4, 4, 0x13, 0] + text + [0xF9, 200, 44, 0xF0, 6, 0xF0, 5, 0xF0, 0, 97, 98, 0xFA, 255, 0, 2],
        [3 | 4, 4, 0x21, 0, 0xFB, 255, 7, 0xF0, 0] + text + [0xFA, 255, 0, 44] * 2 +
        [0xF0, 1, 0] + calls + [0xFA, 255, 0, 99],                               # auto, 16 KiB files
        [1 | 4, 4, 0, 0, 0xF0, 1, 0] + calls + [0xFA, 255, 0, 200, 0xF0, 2, 3] +
        [0xE8, 5, 6, 0, 0xFF] * 50 + [0xF0, 3, 6] + list(range(200)) + [0xFA, 255, 0, 150] +
        [0xF0, 4, 5] + list(range(0, 250, 3)) + [0xFA, 255, 0, 100],              # every filter
        [1 | 4 | 0x18 | 0x20, 3, 0, 0] + text + [0xF0, 0] + text,               # encrypted headers
        [2 | 0x18 | 0x40, 2, 0x05, 0] + text + [0xF0, 7] + text,                # crypt version 36
        [1 | 4, 3, 0, 1, 0xFB, 255, 9, 0xF0, 0, 0xFB, 200, 4, 0xF0, 7] + text,   # volumes
        [0x18 | 0x20 | 0x80, 1, 0, 2, 0xFB, 255, 9, 0xFB, 255, 10, 0xF0, 0] + text,  # encrypted set
    ]
    return [bytes(s) for s in seeds]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--zep", required=True)
    ap.add_argument("--out", required=True)
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)
    archives = []
    for path in sorted(glob.glob(os.path.join(ROOT, "tests", "conformance", "**", "*"), recursive=True)):
        if os.path.isfile(path) and not path.endswith((".json", ".md", ".py")):
            with open(path, "rb") as f:
                archives.append(f.read())
    with tempfile.TemporaryDirectory() as work:
        if os.access(args.zep, os.X_OK):
            for path in packer_archives(args.zep, work):
                with open(path, "rb") as f:
                    archives.append(f.read())
    for data in archives:
        save(os.path.join(out, "fuzz_extract"), data)
        save(os.path.join(out, "fuzz_header"), data)
        for version, unpacked, packed in entry_data(data):
            save(os.path.join(out, "fuzz_unpack"), unpack_seed(version, unpacked, packed))
    save(os.path.join(out, "fuzz_unpack"), b"\x00\x00\x10\x00")
    for seed in filter_seeds():
        save(os.path.join(out, "fuzz_filter_vm"), seed)
    for seed in pack_seeds():
        save(os.path.join(out, "fuzz_pack"), seed)
    save(os.path.join(out, "fuzz_script"), SCRIPT.encode())
    save(os.path.join(out, "fuzz_script"), b"Text=one line\r\nPath=\"C:\\Quoted\\\"\r\nLicense\n{\n}")
    for target in sorted(os.listdir(out)):
        print("%s: %d seeds" % (target, len(os.listdir(os.path.join(out, target)))))


if __name__ == "__main__":
    main()
