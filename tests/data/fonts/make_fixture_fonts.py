#!/usr/bin/python3
"""Makes the fixture font folder of the font tests: small TrueType fonts that carry the names, styles, pitches,
code-page ranges and character coverage of the system fonts the font code asks for, a three-face collection, a
bitmap (BDF) font, a Type 1 font copied from the URW base-35 package, a font with a vertical name and a symbol
font whose OS/2 table is too short to hold its code-page range.

usage: make_fixture_fonts.py <output folder> <urw type1 folder>
"""

import os
import shutil
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection
from fontTools.ttLib.tables.O_S_2f_2 import Panose
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

LATIN = list(range(0x20, 0x7F)) + list(range(0xA0, 0x100))
KANA = list(range(0x3000, 0x3100))
CJK = (list(range(0x2C7, 0x2DA)) + list(range(0x2010, 0x2070)) + list(range(0x2E80, 0x3000)) + list(range(0x3100, 0x3400))
       + list(range(0x4E00, 0xA000)) + list(range(0xF900, 0xFB00)) + list(range(0xFE30, 0xFE50)) + list(range(0xFF00, 0xFFF0)))
HANGUL = list(range(0x1100, 0x1200)) + list(range(0x3130, 0x3190)) + list(range(0xAC00, 0xD7A4))

# OS/2 code-page range 1 bits.
CP_LATIN1 = 1 << 0
CP_JIS = 1 << 17
CP_GB = 1 << 18
CP_WANSUNG = 1 << 19
CP_BIG5 = 1 << 20
CP_SYMBOL = 1 << 31

# family, style, weight, italic, fixed pitch, code points, code-page bits, symbol cmap, localized names, file
FONTS = [
    ("Arial", "Regular", 400, False, False, LATIN, CP_LATIN1, False, {}, "arial.ttf"),
    ("Arial", "Bold", 700, False, False, LATIN, CP_LATIN1, False, {}, "arialbd.ttf"),
    ("Arial", "Italic", 400, True, False, LATIN, CP_LATIN1, False, {}, "ariali.ttf"),
    ("Times New Roman", "Regular", 400, False, False, LATIN, CP_LATIN1, False, {}, "times.ttf"),
    ("Courier New", "Regular", 400, False, True, LATIN, CP_LATIN1, False, {}, "cour.ttf"),
    ("Symbol", "Regular", 400, False, False, list(range(0xF020, 0xF100)), CP_SYMBOL, True, {}, "symbol.ttf"),
    ("MS Mincho", "Regular", 400, False, True, LATIN + KANA + CJK, CP_LATIN1 | CP_JIS, False,
     {0x0411: "\uff2d\uff33 \u660e\u671d"}, "msmincho.ttf"),
    ("MS PMincho", "Regular", 400, False, False, LATIN + KANA + CJK, CP_LATIN1 | CP_JIS, False, {},
     "mspmincho.ttf"),
    ("SimSun", "Regular", 400, False, False, LATIN + KANA + CJK, CP_LATIN1 | CP_GB, False,
     {0x0804: "\u5b8b\u4f53"}, "simsun.ttf"),
    ("SimHei", "Regular", 400, False, False, LATIN + KANA + CJK, CP_LATIN1 | CP_GB, False, {}, "simhei.ttf"),
    ("KaiTi", "Regular", 400, False, False, LATIN + KANA + CJK, CP_LATIN1 | CP_GB, False, {}, "kaiti.ttf"),
    ("PMingLiU", "Regular", 400, False, False, LATIN + KANA + CJK, CP_LATIN1 | CP_BIG5, False, {}, "pmingliu.ttf"),
    ("MingLiU", "Regular", 400, False, True, LATIN + KANA + CJK, CP_LATIN1 | CP_BIG5, False, {}, "mingliu.ttf"),
    ("DFKai-SB", "Regular", 400, False, False, LATIN + KANA + CJK, CP_LATIN1 | CP_BIG5, False,
     {0x0404: "\u6a19\u6977\u9ad4"}, "kaiu.ttf"),
    ("Gulim", "Regular", 400, False, False, LATIN + HANGUL + CJK, CP_LATIN1 | CP_WANSUNG, False, {}, "gulim.ttf"),
    ("@Fixture Vertical", "Regular", 400, False, False, LATIN, CP_LATIN1, False, {}, "vertical.ttf"),
    ("Zz Short OS2", "Regular", 400, False, False, list(range(0xF020, 0xF080)), CP_SYMBOL, True, {}, "shortos2.ttf"),
]

# The faces of the collection, in order: like the Japanese system collection, one fixed and two proportional.
COLLECTION = [
    ("MS Gothic", "Regular", 400, False, True, LATIN + KANA + CJK, CP_LATIN1 | CP_JIS, False, {}, None),
    ("MS PGothic", "Regular", 400, False, False, LATIN + KANA + CJK, CP_LATIN1 | CP_JIS, False, {}, None),
    ("MS UI Gothic", "Regular", 400, False, False, LATIN + KANA + CJK, CP_LATIN1 | CP_JIS, False, {}, None),
]


def box(width, inset):
    pen = TTGlyphPen(None)
    pen.moveTo((inset, 0))
    pen.lineTo((inset, 700))
    pen.lineTo((width - inset, 700))
    pen.lineTo((width - inset, 0))
    pen.closePath()
    return pen.glyph()


def round_glyph():
    # A quadratic outline: four arcs, each one off-curve point between two on-curve points.
    pen = TTGlyphPen(None)
    pen.moveTo((300, 0))
    pen.qCurveTo((600, 0), (600, 350))
    pen.qCurveTo((600, 700), (300, 700))
    pen.qCurveTo((0, 700), (0, 350))
    pen.qCurveTo((0, 0), (300, 0))
    pen.closePath()
    return pen.glyph()


def build(entry):
    family, style, weight, italic, fixed, points, codepages, symbol, localized, _ = entry
    fb = FontBuilder(1000, isTTF=True)
    glyphs = [".notdef", "box", "narrow", "round"]
    fb.setupGlyphOrder(glyphs)
    cmap = {}
    for cp in points:
        cmap[cp] = "narrow" if (not fixed and 0x20 <= cp < 0x7F and chr(cp) in "il.,;:!'|") else "box"
        if cp in (ord("O"), ord("o")):
            cmap[cp] = "round"
    fb.setupCharacterMap({cp: g for cp, g in cmap.items() if cp < 0x3000})
    table = fb.font["cmap"].tables[0]
    if symbol:
        # A symbol font maps its characters through the (3, 0) subtable alone.
        table.platEncID = 0
        fb.font["cmap"].tables = [table]
    elif len(cmap) > len(table.cmap):
        # Wide coverage goes into a many-to-one subtable (format 13), which is small.
        wide = CmapSubtable.newSubtable(13)
        wide.platformID, wide.platEncID, wide.language = 3, 10, 0
        wide.cmap = cmap
        fb.font["cmap"].tables.append(wide)
    fb.setupGlyf({".notdef": box(500, 50), "box": box(600, 60), "narrow": box(600 if fixed else 250, 40),
                  "round": round_glyph()})
    fb.setupHorizontalMetrics({".notdef": (500, 50), "box": (600, 60), "narrow": (600 if fixed else 250, 40),
                               "round": (600, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    names = {"familyName": family, "styleName": style, "uniqueFontIdentifier": family + " " + style,
             "fullName": family + (" " + style if style != "Regular" else ""),
             "psName": (family + "-" + style).replace(" ", "").replace("@", "")}
    fb.setupNameTable(names, mac=True)
    for lang, text in localized.items():
        fb.font["name"].setName(text, 1, 3, 1, lang)
        fb.font["name"].setName("Regular", 2, 3, 1, lang)
    fs_selection = (1 << 0 if italic else 0) | (1 << 5 if weight >= 700 else 0) | (1 << 6 if not italic and weight < 700 else 0)
    panose = Panose()
    for field in ("bFamilyType", "bSerifStyle", "bWeight", "bProportion", "bContrast", "bStrokeVariation",
                  "bArmStyle", "bLetterForm", "bMidline", "bXHeight"):
        setattr(panose, field, 0)
    panose.bFamilyType = 2
    panose.bProportion = 9 if fixed else 3
    fb.setupOS2(usWeightClass=weight, fsSelection=fs_selection, ulCodePageRange1=codepages, ulCodePageRange2=0,
                sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                panose=panose)
    fb.setupPost(isFixedPitch=1 if fixed else 0, italicAngle=-12 if italic else 0)
    head = fb.font["head"]
    head.macStyle = (1 if weight >= 700 else 0) | (2 if italic else 0)
    return fb.font


def shorten_os2(path, length):
    """Makes the OS/2 table a version 0 table whose directory entry gives `length` bytes."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    tables = struct.unpack(">H", data[4:6])[0]
    for i in range(tables):
        entry = 12 + 16 * i
        if data[entry:entry + 4] == b"OS/2":
            data[entry + 12:entry + 16] = struct.pack(">I", length)
    with open(path, "wb") as f:
        f.write(data)


def write_bdf(path):
    rows = ["FF", "81", "81", "81", "81", "81", "81", "FF"]
    lines = [
        "STARTFONT 2.1",
        "FONT -fixture-Fixture Raster-medium-r-normal--8-80-75-75-c-80-iso8859-1",
        "SIZE 8 75 75",
        "FONTBOUNDINGBOX 8 8 0 0",
        "STARTPROPERTIES 5",
        "FAMILY_NAME \"Fixture Raster\"",
        "WEIGHT_NAME \"Medium\"",
        "SPACING \"C\"",
        "FONT_ASCENT 8",
        "FONT_DESCENT 0",
        "ENDPROPERTIES",
        "CHARS %d" % (0x7F - 0x20),
    ]
    for cp in range(0x20, 0x7F):
        lines += ["STARTCHAR U%04X" % cp, "ENCODING %d" % cp, "SWIDTH 1000 0", "DWIDTH 8 0", "BBX 8 8 0 0",
                  "BITMAP"] + rows + ["ENDCHAR"]
    lines.append("ENDFONT")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    out, type1 = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    for entry in FONTS:
        font = build(entry)
        if entry[-1] == "shortos2.ttf":
            font["OS/2"].version = 0
        font.save(os.path.join(out, entry[-1]))
    # One byte short of the code-page range: its charsets come from its character maps.
    shorten_os2(os.path.join(out, "shortos2.ttf"), 85)
    collection = TTCollection()
    collection.fonts = [build(entry) for entry in COLLECTION]
    collection.save(os.path.join(out, "msgothic.ttc"))
    write_bdf(os.path.join(out, "raster.bdf"))
    shutil.copyfile(os.path.join(type1, "C059-Roman.t1"), os.path.join(out, "c059.t1"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
