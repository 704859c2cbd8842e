#!/usr/bin/env python3
"""Writes the small layer pictures the GIMP oracle flattens (64 x 64 PNG files, no libraries needed).

backdrop.png  RGB, opaque: red grows to the right, green downwards, blue falls along the diagonal.
top.png       RGBA: red falls downwards, green grows to the right, blue a product pattern; the upper
              half opaque, the lower half's alpha grows from 0 at the left to 252 at the right.
top2.png      RGB, opaque: vertical stripes of red 60 and 200, green 150, blue grows downwards.
shape.png     RGBA: a green disc of radius 24 around (28, 36) with an anti-aliased edge.
mask.png      grey: white inside radius 18 around (32, 32), falling to black at radius 30.
mask-alpha.png  the same values as the alpha of a black picture: GIMP takes a mask from alpha
              unchanged, while a grey picture pasted into a mask is read as linear light.
"""
import math
import os
import struct
import sys
import zlib

N = 64


def png(path, rows, channels):
    colour = {1: 0, 3: 2, 4: 6}[channels]
    raw = b"".join(b"\x00" + bytes(r) for r in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", N, N, 8, colour, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main(out):
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "backdrop.png"),
        [[v for x in range(N) for v in (x * 4 + 2, y * 4 + 2, 255 - (x + y) * 2)] for y in range(N)], 3)
    png(os.path.join(out, "top.png"),
        [[v for x in range(N) for v in (255 - y * 4, x * 4, (x * y) % 256, 255 if y < 32 else x * 4)]
         for y in range(N)], 4)
    png(os.path.join(out, "top2.png"),
        [[v for x in range(N) for v in (200 if (x // 8) % 2 else 60, 150, y * 4)] for y in range(N)], 3)
    def disc(x, y):
        d = math.hypot(x + 0.5 - 28, y + 0.5 - 36)
        return int(round(255 * min(1.0, max(0.0, 24.5 - d))))
    png(os.path.join(out, "shape.png"), [[v for x in range(N) for v in (40, 200, 90, disc(x, y))] for y in range(N)], 4)
    def fall(x, y):
        d = math.hypot(x + 0.5 - 32, y + 0.5 - 32)
        return int(round(255 * min(1.0, max(0.0, (30 - d) / 12))))
    png(os.path.join(out, "mask.png"), [[fall(x, y) for x in range(N)] for y in range(N)], 1)
    png(os.path.join(out, "mask-alpha.png"), [[v for x in range(N) for v in (0, 0, 0, fall(x, y))] for y in range(N)], 4)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "inputs"))
