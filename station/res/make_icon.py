#!/usr/bin/env python3
"""Writes the application icon as a Windows .ico file from the icon drawn in
quillon_icon.cpp (rows of palette characters; characters outside the palette
are transparent): one 32-bit image with its alpha channel and AND mask.

usage: make_icon.py quillon_icon.cpp quillon.ico
"""
import re
import struct
import sys


def read_icon(source):
    text = open(source, encoding="utf-8").read()
    palette = {key: int(value, 16) for key, value in re.findall(r"\{'(.)', 0x([0-9A-Fa-f]{8})u\}", text)}
    rows_block = re.search(r"kRows\[\] = \{(.*?)\};", text, re.S).group(1)
    rows = re.findall(r'"([^"]*)"', rows_block)
    return palette, rows


def ico(palette, rows):
    height = len(rows)
    width = max(len(row) for row in rows)
    pixels = bytearray()
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):  # bottom-up
        bits = bytearray(mask_stride)
        for x in range(width):
            argb = palette.get(row[x], 0) if x < len(row) else 0
            pixels += struct.pack("<I", argb)  # B, G, R, A in memory
            if argb >> 24 == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    image = header + pixels + mask
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack(
        "<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + image


def main():
    palette, rows = read_icon(sys.argv[1])
    with open(sys.argv[2], "wb") as out:
        out.write(ico(palette, rows))


if __name__ == "__main__":
    main()
