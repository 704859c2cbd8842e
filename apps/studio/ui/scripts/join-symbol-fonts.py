#!/usr/bin/python3
"""Joins cuts of symbol fonts into one TrueType file for the page's navigation.

usage: join-symbol-fonts.py OUT FIT CUT...

FIT is "CODE:REFERENCE" (hexadecimal code points): the glyph of CODE is drawn small in its font
(a magnifier at the height of a small letter), so it is scaled about its own box to the height of
REFERENCE's glyph and set on the baseline, its advance widened by the same measure, so that the
navigation's marks look alike in size.
"""
import sys

from fontTools.merge import Merger
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen


def fit(font, code, reference):
    cmap = font.getBestCmap()
    glyf, hmtx = font["glyf"], font["hmtx"]
    name, ref = cmap[code], glyf[cmap[reference]]
    glyph = glyf[name]
    glyph.recalcBounds(glyf)
    ref.recalcBounds(glyf)
    scale = (ref.yMax - ref.yMin) / (glyph.yMax - glyph.yMin)
    if scale <= 1:
        return
    advance, lsb = hmtx[name]
    # x' = (x - xMin) * scale + lsb; y' = (y - yMin) * scale + ref.yMin
    transform = (scale, 0, 0, scale, lsb - glyph.xMin * scale, ref.yMin - glyph.yMin * scale)
    pen = TTGlyphPen(font.getGlyphSet())
    glyph.draw(TransformPen(pen, transform), glyf)
    scaled = pen.glyph()
    scaled.recalcBounds(glyf)
    glyf[name] = scaled
    hmtx[name] = (round(advance + (glyph.xMax - glyph.xMin) * (scale - 1)), scaled.xMin)


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    out, spec, cuts = argv[1], argv[2], argv[3:]
    code, reference = (int(part, 16) for part in spec.split(":"))
    font = Merger().merge(cuts)
    fit(font, code, reference)
    font.save(out)


if __name__ == "__main__":
    main(sys.argv)
