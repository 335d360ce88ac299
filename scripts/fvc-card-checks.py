#!/usr/bin/env python3
"""Card checks made from FVC images, for comparing one build's verdicts with
another's: for a few fingers of each set, a layout-3 card scan (24-bit BMP,
300 dpi) whose window shows the finger's first impression, and two live
scans (248 x 292 PGM, 500 dpi): the finger's second impression (the holder)
and the next finger's (someone else).

usage: fvc-card-checks.py DATA_DIR OUT_DIR [FINGERS_PER_SET]
Writes OUT_DIR/SET-FINGER-card.bmp, SET-FINGER-holder.pgm, SET-FINGER-other.pgm
and prints one line per check: CARD LIVE (file names relative to OUT_DIR).
Sets that are missing are left out.
"""
import os
import struct
import sys

SETS = (("fvc2002-db1b", 388, 374), ("fvc2000-db2b", 256, 364))
CARD_W, CARD_H = 960, 362           # the smallest layout-3 card scan
WINDOW_X, WINDOW_Y, WINDOW_W, WINDOW_H = 700, 68, 260, 294
LIVE_W, LIVE_H = 248, 292


def read_fvc(path, width, height):
    """The pixels of an uncompressed 8-bit grey TIFF of one strip."""
    data = open(path, "rb").read()
    order = {b"II": "<", b"MM": ">"}[data[:2]]
    (ifd,) = struct.unpack_from(order + "I", data, 4)
    (count,) = struct.unpack_from(order + "H", data, ifd)
    offset = None
    for i in range(count):
        tag, kind, _, value = struct.unpack_from(order + "HHII", data, ifd + 2 + 12 * i)
        if tag == 273:  # StripOffsets
            offset = value if kind == 4 else value & 0xFFFF if order == "<" else value >> 16
    if offset is None or offset + width * height > len(data):
        raise ValueError(f"{path}: not a one-strip grey TIFF of {width} x {height}")
    return data[offset:offset + width * height]


def scaled_to_300dpi(pixels, width, height):
    """500 dpi to 300 dpi: each target pixel takes the source pixel under its centre."""
    w, h = width * 3 // 5, height * 3 // 5
    rows = []
    for y in range(h):
        sy = (2 * y + 1) * 5 // 6
        row = pixels[sy * width:(sy + 1) * width]
        rows.append(bytes(row[(2 * x + 1) * 5 // 6] for x in range(w)))
    return rows, w, h


def write_card(path, rows, w, h):
    """A light grey card with the print centred in the window; white around it."""
    card = [bytearray(b"\xd8" * (3 * CARD_W)) for _ in range(CARD_H)]
    for y in range(WINDOW_H):
        card[WINDOW_Y + y][3 * WINDOW_X:3 * (WINDOW_X + WINDOW_W)] = b"\xff" * (3 * WINDOW_W)
    left = WINDOW_X + (WINDOW_W - w) // 2
    top = WINDOW_Y + (WINDOW_H - h) // 2
    for y in range(min(h, WINDOW_H)):
        for x in range(min(w, WINDOW_W)):
            v = rows[y][x]
            card[top + y][3 * (left + x):3 * (left + x) + 3] = bytes((v, v, v))
    stride = (3 * CARD_W + 3) & ~3
    image = b"".join(bytes(card[y]) + b"\0" * (stride - 3 * CARD_W) for y in reversed(range(CARD_H)))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(image), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, CARD_W, CARD_H, 1, 24, 0, len(image), 11811, 11811, 0, 0)
    open(path, "wb").write(header + info + image)


def write_live(path, pixels, width, height):
    """The middle 248 x 292 of the impression, white where it is smaller."""
    out = bytearray(b"\xff" * (LIVE_W * LIVE_H))
    left, top = (width - LIVE_W) // 2, (height - LIVE_H) // 2
    for y in range(LIVE_H):
        sy = top + y
        if 0 <= sy < height:
            for x in range(LIVE_W):
                sx = left + x
                if 0 <= sx < width:
                    out[y * LIVE_W + x] = pixels[sy * width + sx]
    open(path, "wb").write(b"P5\n%d %d\n255\n" % (LIVE_W, LIVE_H) + bytes(out))


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    data, out = sys.argv[1], sys.argv[2]
    fingers = int(sys.argv[3]) if len(sys.argv) == 4 else 2
    os.makedirs(out, exist_ok=True)
    for folder, width, height in SETS:
        if not os.path.isdir(os.path.join(data, folder)):
            continue
        for finger in range(101, 101 + fingers):
            image = lambda f, i: read_fvc(os.path.join(data, folder, f"{f}_{i}.tif"), width, height)
            name = f"{folder}-{finger}"
            write_card(os.path.join(out, name + "-card.bmp"), *scaled_to_300dpi(image(finger, 1), width, height))
            write_live(os.path.join(out, name + "-holder.pgm"), image(finger, 2), width, height)
            write_live(os.path.join(out, name + "-other.pgm"), image(finger + 1, 2), width, height)
            print(f"{name}-card.bmp {name}-holder.pgm")
            print(f"{name}-card.bmp {name}-other.pgm")


if __name__ == "__main__":
    main()
