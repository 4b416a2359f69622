#!/usr/bin/env python3
"""Draws the module's icon (resource 100) and dialog picture (resource 101): a box with an arrow
coming out of it on a blue gradient. Writes src/resources/zepsfx.ico and src/resources/zepsfx.bmp."""
import struct
import sys


def bmp_rows(width, height, pixel):
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, height - 1 - y)
            row += bytes((b, g, r))
        row += b'\0' * ((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    return b''.join(rows)


def picture(x, y, w, h):
    # gradient background
    t = round(63 * y / max(1, h - 1)) / 63  # 64 shades keep the picture within a 256-colour palette
    bg = (int(20 + 30 * t), int(60 + 80 * t), int(140 + 100 * t))
    cx, cy = w / 2, h * 0.62
    bw, bh = w * 0.6, h * 0.28
    # the box
    if abs(x - cx) <= bw / 2 and abs(y - cy) <= bh / 2:
        edge = abs(abs(x - cx) - bw / 2) < max(1, w / 40) or abs(abs(y - cy) - bh / 2) < max(1, w / 40)
        return (120, 70, 20) if edge else (200, 150, 80)
    # the arrow rising out of it
    ay = cy - bh / 2
    shaft = w * 0.08
    if abs(x - cx) <= shaft and h * 0.2 <= y <= ay:
        return (250, 250, 250)
    head = h * 0.2
    if y < head and y > head - w * 0.22 and abs(x - cx) <= (y - (head - w * 0.22)):
        return (250, 250, 250)
    return bg


def write_bmp(path, w, h):
    """An 8-bit run-length coded bitmap: the picture is mostly runs, so it stays a few KiB."""
    palette, index = [], {}
    rows = []
    for y in range(h - 1, -1, -1):
        row = []
        for x in range(w):
            c = picture(x, y, w, h)
            if c not in index:
                index[c] = len(palette)
                palette.append(c)
            row.append(index[c])
        rows.append(row)
    assert len(palette) <= 256
    data = bytearray()
    for row in rows:
        i = 0
        while i < len(row):
            j = i
            while j < len(row) and row[j] == row[i] and j - i < 255:
                j += 1
            data += bytes((j - i, row[i]))
            i = j
        data += b'\0\0'  # end of line
    data += b'\0\1'  # end of bitmap
    pal = b''.join(bytes((b, g, r, 0)) for r, g, b in palette)
    offset = 54 + len(pal)
    header = b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 1, len(data), 2835, 2835, len(palette), 0)
    with open(path, 'wb') as fh:
        fh.write(header + info + pal + data)


def write_ico(path, sizes):
    images = []
    for s in sizes:
        pix = bmp_rows(s, s, lambda x, y: picture(x, y, s, s))
        mask_row = ((s + 31) // 32) * 4
        info = struct.pack('<IiiHHIIiiII', 40, s, s * 2, 1, 24, 0, len(pix) + mask_row * s, 0, 0, 0, 0)
        images.append((s, info + pix + b'\0' * (mask_row * s)))
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in images:
        out += struct.pack('<BBBBHHII', s % 256, s % 256, 0, 0, 1, 24, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    with open(path, 'wb') as fh:
        fh.write(out)


if __name__ == '__main__':
    base = sys.argv[1] if len(sys.argv) > 1 else 'src/resources'
    write_ico(base + '/zepsfx.ico', (16, 32))
    # 61 x 186 dialog units at the usual 8-point font: about 92 x 302 pixels
    write_bmp(base + '/zepsfx.bmp', 92, 302)
