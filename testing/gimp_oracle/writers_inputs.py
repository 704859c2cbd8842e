#!/usr/bin/env python3
"""The layer pictures the layered-file writers build their documents from (64 x 64), as rows of
RGBA samples and as PNG files under the names oracle.scm loads. Their colours come in flat runs
along each row (steps of 16 pixels across, 8 down), so that the files the writers store with RLE
stay small.

backdrop  opaque: red steps up to the right, green downwards, blue falls with both.
top       red falls downwards, green steps up to the right, blue alternates by block; the upper
          half opaque, the lower half's alpha steps from 60 to 252 to the right.
top2      opaque: vertical stripes of red 60 and 200, green 150, blue steps downwards.
shape     a green disc of radius 24 around (28, 36) with an anti-aliased edge.
tile      16 x 16 (as a file, at the top left of a transparent picture): red grows to the right, green downwards, blue falls with both; the lowest
          four rows half transparent.
mask      rings of 255, 170, 85 and 0 around (32, 32); as a file, mask-alpha.png holds them as the
          alpha of a black picture (GIMP takes a mask from alpha unchanged).
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_inputs import N, png  # noqa: E402


def backdrop(x, y):
    return ((x // 16) * 64 + 20, (y // 8) * 32 + 10, 250 - (x // 16 + y // 8) * 20, 255)


def top(x, y):
    return (255 - (y // 8) * 32, (x // 16) * 80, 200 if (x // 16 + y // 8) % 2 else 40,
            255 if y < 32 else (x // 16) * 64 + 60)


def top2(x, y):
    return (200 if (x // 16) % 2 else 60, 150, (y // 8) * 32, 255)


def shape(x, y):
    d = math.hypot(x + 0.5 - 28, y + 0.5 - 36)
    return (40, 200, 90, int(round(255 * min(1.0, max(0.0, 24.5 - d)))))


def tile(x, y):
    """16 x 16, of many colours, its lowest four rows half transparent."""
    return (x * 16 + 8, y * 16 + 8, 255 - x * 8 - y * 8, 128 if y >= 12 else 255)


def mask(x, y):
    d = math.hypot(x + 0.5 - 32, y + 0.5 - 32)
    return 255 if d < 16 else 170 if d < 22 else 85 if d < 28 else 0


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, f, channels in (("backdrop", backdrop, 3), ("top", top, 4), ("top2", top2, 3), ("shape", shape, 4)):
        png(os.path.join(out, name + ".png"), [[v for x in range(N) for v in f(x, y)[:channels]] for y in range(N)],
            channels)
    png(os.path.join(out, "tile.png"),
        [[v for x in range(N) for v in (tile(x, y) if x < 16 and y < 16 else (0, 0, 0, 0))] for y in range(N)], 4)
    png(os.path.join(out, "mask-alpha.png"), [[v for x in range(N) for v in (0, 0, 0, mask(x, y))] for y in range(N)], 4)


if __name__ == "__main__":
    main(sys.argv[1])
