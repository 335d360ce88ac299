#!/usr/bin/env python3
"""Writes the fuzz targets' seed inputs (fuzz/corpus/TARGET/) from the
project's own sample images and from templates the `brellin extract` tool
makes of them.

Usage: fuzz/make_seeds.py BRELLIN_TOOL   (e.g. build/bin/brellin)

The JPEG seeds (fuzz/corpus/fuzz_read_jpeg/) are not written here: they are a
corner of the card scan compressed once with libjpeg (colour and grey).
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(ROOT, "fuzz", "corpus")
SAMPLES = os.path.join(ROOT, "samples")


def read_pgm(path):
    data = open(path, "rb").read()
    fields = data.split(maxsplit=4)
    width, height = int(fields[1]), int(fields[2])
    return width, height, data[len(data) - width * height:]


def read_bmp24(path):
    data = open(path, "rb").read()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    rows = []
    for i in range(abs(height)):
        row = data[offset + i * stride: offset + i * stride + width * 3]
        rgb = bytearray()
        for x in range(width):
            b, g, r = row[3 * x: 3 * x + 3]
            rgb += bytes((r, g, b))
        rows.append(bytes(rgb))
    if height > 0:
        rows.reverse()
    return width, abs(height), b"".join(rows)


def crop(pixels, width, x0, y0, w, h, channels=1):
    out = bytearray()
    for y in range(y0, y0 + h):
        start = (y * width + x0) * channels
        out += pixels[start: start + w * channels]
    return bytes(out)


def bmp(width, height, pixels, bits, top_down=False):
    channels = 3 if bits == 24 else 1
    stride = (width * bits // 8 + 3) & ~3
    palette = b"".join(bytes((i, i, i, 0)) for i in range(256)) if bits == 8 else b""
    rows = []
    for y in range(height):
        row = pixels[y * width * channels: (y + 1) * width * channels]
        if channels == 3:
            row = b"".join(bytes((row[3 * x + 2], row[3 * x + 1], row[3 * x])) for x in range(width))
        rows.append(row + b"\0" * (stride - len(row)))
    if not top_down:
        rows.reverse()
    offset = 14 + 40 + len(palette)
    size = offset + stride * height
    header = b"BM" + struct.pack("<IHHI", size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, -height if top_down else height, 1, bits, 0,
                       stride * height, 11811, 11811, 256 if bits == 8 else 0, 0)
    return header + info + palette + b"".join(rows)


def png(width, height, pixels, colour_type=0, depth=8):
    """Grey (0), RGB (2) or RGBA (6) samples of depth bits, big-endian."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    row_bytes = width * {0: 1, 2: 3, 6: 4}[colour_type] * depth // 8
    raw = b"".join(b"\0" + pixels[y * row_bytes: (y + 1) * row_bytes] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def bmp_masks(width, height, rgb):
    """32-bit BMP with colour masks in a 124-byte header, alpha in the low byte."""
    pixels = b"".join(bytes((0xFF, rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2])) for i in range(width * height))
    rows = [pixels[y * width * 4: (y + 1) * width * 4] for y in range(height)]
    rows.reverse()
    offset = 14 + 124
    info = struct.pack("<IiiHHIIiiII", 124, width, height, 1, 32, 3, width * 4 * height, 11811, 11811, 0, 0)
    info += struct.pack("<IIII", 0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF)
    info += b"\0" * (124 - len(info))
    return b"BM" + struct.pack("<IHHI", offset + len(b"".join(rows)), 0, 0, offset) + info + b"".join(rows)


def tiff(width, height, pixels, big_endian=False):
    e = ">" if big_endian else "<"
    entries = [(256, 3, 1, width), (257, 3, 1, height), (258, 3, 1, 8), (259, 3, 1, 1),
               (262, 3, 1, 1), (273, 4, 1, 0), (277, 3, 1, 1), (278, 3, 1, height),
               (279, 4, 1, width * height)]
    ifd_offset = 8
    data_offset = ifd_offset + 2 + 12 * len(entries) + 4
    out = (b"MM\0*" if big_endian else b"II*\0") + struct.pack(e + "I", ifd_offset)
    out += struct.pack(e + "H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 273:
            value = data_offset
        if kind == 3:
            out += struct.pack(e + "HHIHH", tag, kind, count, value, 0)
        else:
            out += struct.pack(e + "HHII", tag, kind, count, value)
    return out + struct.pack(e + "I", 0) + pixels


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def extract(tool, image, *args):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "t.bin")
        subprocess.run([tool, "extract", image, "-o", out, *args], check=True, stdout=subprocess.DEVNULL)
        return open(out, "rb").read()


def window_pgm_path(tmp, window):
    path = os.path.join(tmp, "window.pgm")
    with open(path, "wb") as f:
        f.write(b"P5\n260 294\n255\n" + window)
    return path


def two_view_ansi():
    """An ANSI 378 record at 1000 dpi (394 pixels per cm) with two finger
    views, the first with extended data, minutiae of every type."""
    def view(position, minutiae, extended):
        body = struct.pack(">BBBB", position, 0, 70, len(minutiae))
        for kind, x, y, angle, quality in minutiae:
            body += struct.pack(">HHBB", (kind << 14) | x, y, angle, quality)
        return body + struct.pack(">H", len(extended)) + extended
    views = view(1, [(1, 100, 200, 10, 80), (2, 500, 90, 179, 40)], b"\x00\x01\x00\x06\xaa\xbb")
    views += view(6, [(0, 700, 700, 90, 0), (1, 20, 30, 0, 100), (2, 20, 31, 45, 60)], b"")
    header = b"FMR\x00 20\x00" + struct.pack(">HIHHHHHBB", 26 + len(views), 0, 0, 776, 748, 394, 394, 2, 0)
    return header + views


def main():
    tool = sys.argv[1]
    lw, lh, holder = read_pgm(os.path.join(SAMPLES, "live-holder.pgm"))
    _, _, other = read_pgm(os.path.join(SAMPLES, "live-other.pgm"))
    cw, ch, card_rgb = read_bmp24(os.path.join(SAMPLES, "card-layout3.bmp"))
    # The layout-3 window (origin 700, 68) of the card, grey.
    window_rgb = crop(card_rgb, cw, 700, 68, 260, 294, 3)
    window = bytes((window_rgb[3 * i] + window_rgb[3 * i + 1] + window_rgb[3 * i + 2]) // 3
                   for i in range(260 * 294))

    # Image files: a corner of the live scan and of the card scan, every format.
    small = crop(holder, lw, 100, 120, 24, 20)
    small_rgb = crop(card_rgb, cw, 760, 150, 24, 20, 3)
    write("fuzz_bmp_file", "card-24bit.bmp", bmp(24, 20, small_rgb, 24))
    write("fuzz_bmp_file", "card-24bit-topdown.bmp", bmp(23, 5, crop(card_rgb, cw, 760, 150, 23, 5, 3), 24, True))
    write("fuzz_read_bmp", "live-8bit.bmp", bmp(24, 20, small, 8))
    write("fuzz_read_bmp", "card-24bit.bmp", bmp(23, 7, crop(card_rgb, cw, 760, 150, 23, 7, 3), 24, True))
    write("fuzz_read_bmp", "card-32bit-masks.bmp", bmp_masks(9, 6, crop(card_rgb, cw, 760, 150, 9, 6, 3)))
    write("fuzz_read_pnm", "live.pgm", b"P5\n24 20\n255\n" + small)
    write("fuzz_read_pnm", "live-ascii.pgm", b"P2\n# live\n6 3\n255\n" +
          b" ".join(str(v).encode() for v in small[:18]) + b"\n")
    write("fuzz_read_pnm", "card.ppm", b"P6\n24 20\n255\n" + small_rgb)
    write("fuzz_read_png", "live.png", png(24, 20, small))
    write("fuzz_read_png", "card-rgb.png", png(24, 20, small_rgb, colour_type=2))
    write("fuzz_read_png", "live-16bit.png", png(12, 10, b"".join(bytes((v, v)) for v in small[:120]), depth=16))
    write("fuzz_read_tiff", "live-le.tif", tiff(24, 20, small))
    write("fuzz_read_tiff", "live-be.tif", tiff(24, 20, small, big_endian=True))

    # Card rasters: width, height, layout, then pixels (repeated by the target).
    card_strip = crop(card_rgb, cw, 0, 68, cw, 4, 3)
    write("fuzz_card_window", "layout3.bin", struct.pack("<iii", cw, 362, 3) + card_strip)
    write("fuzz_card_window", "layout4-too-short.bin", struct.pack("<iii", 326, 573, 4) + card_strip[:300])
    write("fuzz_card_window", "unknown-layout.bin", struct.pack("<iii", cw, ch, 5) + card_strip[:30])

    # Engine exports: selector, flags, live, card and card 2 sizes, pixels.
    def exports(selector, sizes, pixels):
        return struct.pack("<BB6i", selector, 0, *sizes) + pixels
    write("fuzz_engine_exports", "live-vs-live.bin", exports(2, (0, 0, lw, lh, 0, 0), holder))
    write("fuzz_engine_exports", "card600-vs-live.bin", exports(4, (lw, lh, lw, lh, 0, 0), holder))
    write("fuzz_engine_exports", "three-bad-card2.bin", exports(0, (0, 0, lw, lh, -1, 70000), holder[:4096]))

    # Templates: split offset, then two templates.
    live = extract(tool, os.path.join(SAMPLES, "live-holder.pgm"))
    live_other = extract(tool, os.path.join(SAMPLES, "live-other.pgm"))
    live256 = extract(tool, os.path.join(SAMPLES, "live-holder.pgm"), "--template-size", "256")
    with tempfile.TemporaryDirectory() as tmp:
        window_pgm = os.path.join(tmp, "window.pgm")
        with open(window_pgm, "wb") as f:
            f.write(b"P5\n260 294\n255\n" + window)
        card = extract(tool, window_pgm, "--card-copy")
    write("fuzz_templates", "card-vs-holder.bin", struct.pack("<H", len(card)) + card + live)
    write("fuzz_templates", "holder-vs-other.bin", struct.pack("<H", len(live)) + live + live_other)
    write("fuzz_templates", "small-form.bin", struct.pack("<H", len(live256)) + live256 + live)

    # Records: a choice byte (bits 0-1 format: auto, ISO, ANSI, native; bits
    # 2-3 template form: smallest, 400, 600; bits 4-5 view), then the record.
    iso = extract(tool, os.path.join(SAMPLES, "live-holder.pgm"), "--format", "iso")
    with tempfile.TemporaryDirectory() as tmp:
        card_ansi = extract(tool, window_pgm_path(tmp, window), "--card-copy", "--format", "ansi", "--finger", "2")
    write("fuzz_records", "holder-iso.bin", bytes([0]) + iso)
    write("fuzz_records", "card-ansi-600.bin", bytes([0x08]) + card_ansi)
    write("fuzz_records", "holder-native.bin", bytes([0x03]) + live)
    write("fuzz_records", "two-views-1000dpi-ansi.bin", bytes([0x12]) + two_view_ansi())

    # Finger_Match: card type, flags, live pixels, card pixels.
    write("fuzz_finger_match", "window-holder.bin", struct.pack("<iB", 3, 0) + holder + window)
    write("fuzz_finger_match", "card600-holder.bin", struct.pack("<iB", 6, 0) + holder + window)
    write("fuzz_finger_match", "unknown-type.bin", struct.pack("<iB", 4, 0) + holder[:64])


if __name__ == "__main__":
    main()
