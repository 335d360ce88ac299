#!/usr/bin/env python3
"""Plays the finger for libfprint's virtual image reader, so that the reader
path of the scanner (kestrom scan --device reader, the Quillon station) can be
tried without hardware.

libfprint lists the virtual reader when FP_VIRTUAL_IMAGE names a Unix socket
path (its folder must exist); the reader listens there once it is opened. This
script connects as the reader's finger and sends 8-bit grey images (binary
PGM) and, on request, the reader's "try again" reports first.

    export FP_VIRTUAL_IMAGE=/tmp/fcc-finger.sock
    tools/virtual-finger.py $FP_VIRTUAL_IMAGE samples/scanner/scan-1.pgm &
    build/bin/kestrom scan -o out --device reader

--retry too-short sends a "swipe too short" report before the image (the scan
prints "place the finger again: too short" and goes on); --interactive waits
for Enter before each image (for the station, whose reader stays open between
scans); --loop plays again after the reader is closed and opened anew (for
repeated kestrom scan runs).
"""
import argparse
import socket
import struct
import sys
import time

RETRY_CODES = {"general": 0, "too-short": 1, "not-centred": 2, "remove-finger": 3}
MAX_SIDE = 5000  # the reader drops larger images


def read_pgm(path):
    """Width, height and pixels of an 8-bit binary PGM (P5) file."""
    with open(path, "rb") as f:
        data = f.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            while at < len(data) and data[at:at + 1] not in (b"\n", b"\r"):
                at += 1
            continue
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        if start == at:
            raise ValueError(f"{path}: not a binary PGM file")
        fields.append(data[start:at])
    at += 1  # the single white space after the maximum value
    if fields[0] != b"P5":
        raise ValueError(f"{path}: not a binary PGM (P5) file")
    width, height, maximum = (int(v) for v in fields[1:])
    if not (0 < width <= MAX_SIDE and 0 < height <= MAX_SIDE) or maximum != 255:
        raise ValueError(f"{path}: expected 8-bit grey, at most {MAX_SIDE} pixels a side")
    pixels = data[at:at + width * height]
    if len(pixels) != width * height:
        raise ValueError(f"{path}: cut short")
    return width, height, pixels


def connect(path, wait_seconds):
    """Connects to the reader, waiting until it is opened and listens."""
    deadline = time.monotonic() + wait_seconds
    while True:
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.connect(path)
            return sock
        except OSError:
            sock.close()
            if time.monotonic() > deadline:
                raise SystemExit(f"virtual-finger: no reader listens on {path} "
                                 f"(is FP_VIRTUAL_IMAGE set for the program that opens it?)")
            time.sleep(0.05)


def play(sock, images, args):
    for image in images:
        for reason in args.retry:
            time.sleep(args.pause)
            sock.sendall(struct.pack("=ii", -1, RETRY_CODES[reason]))
            print(f"virtual-finger: asked to place the finger again ({reason})", file=sys.stderr)
        if args.interactive:
            input("virtual-finger: press Enter to place the finger ")
        time.sleep(args.pause)
        width, height, pixels = image
        sock.sendall(struct.pack("=ii", width, height) + pixels)
        print(f"virtual-finger: placed a {width} x {height} finger", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("socket", help="the reader's socket path, as in FP_VIRTUAL_IMAGE")
    parser.add_argument("images", nargs="+", help="8-bit binary PGM images, sent in this order")
    parser.add_argument("--retry", action="append", default=[], choices=sorted(RETRY_CODES),
                        help="a 'try again' report before each image (may be repeated)")
    parser.add_argument("--pause", type=float, default=0.3, help="seconds before each send (default 0.3)")
    parser.add_argument("--wait", type=float, default=60, help="seconds to wait for the reader (default 60)")
    parser.add_argument("--interactive", action="store_true", help="wait for Enter before each image")
    parser.add_argument("--loop", action="store_true", help="play again each time the reader is opened anew")
    args = parser.parse_args()
    try:
        images = [read_pgm(path) for path in args.images]
    except (OSError, ValueError) as error:
        raise SystemExit(f"virtual-finger: {error}")
    while True:
        with connect(args.socket, args.wait) as sock:
            try:
                play(sock, images, args)
                sock.recv(1)  # the reader says nothing; returns when it is closed
            except (BrokenPipeError, ConnectionResetError):
                pass
        if not args.loop:
            return


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(130)
