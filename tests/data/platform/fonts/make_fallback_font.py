#!/usr/bin/python3
"""Writes fallback-test.ttf: a tiny TrueType font that covers only three Japanese characters (U+65E5, U+672C,
U+8A9E), each drawn as a solid block, so that a test can see which font drew them. Run with Debian's python3
(python3-fonttools): /usr/bin/python3 make_fallback_font.py"""
import os

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def block(left, bottom, right, top):
    pen = TTGlyphPen(None)
    pen.moveTo((left, bottom))
    pen.lineTo((left, top))
    pen.lineTo((right, top))
    pen.lineTo((right, bottom))
    pen.closePath()
    return pen.glyph()


names = [".notdef", "space", "nichi", "hon", "go"]
builder = FontBuilder(1000, isTTF=True)
builder.setupGlyphOrder(names)
builder.setupCharacterMap({0x20: "space", 0x65E5: "nichi", 0x672C: "hon", 0x8A9E: "go"})
builder.setupGlyf({
    ".notdef": TTGlyphPen(None).glyph(),
    "space": TTGlyphPen(None).glyph(),
    "nichi": block(100, 0, 900, 700),
    "hon": block(100, 0, 900, 700),
    "go": block(100, 0, 900, 700),
})
builder.setupHorizontalMetrics({name: (1000, 0 if name in (".notdef", "space") else 100) for name in names})
builder.setupHorizontalHeader(ascent=800, descent=-200)
builder.setupNameTable({"familyName": "Tavrin Fallback Test", "styleName": "Regular"})
builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
builder.setupPost()
builder.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "fallback-test.ttf"))
