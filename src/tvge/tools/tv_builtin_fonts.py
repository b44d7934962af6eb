#!/usr/bin/python3
"""Builds the engine's sixteen built-in standard fonts at build time.

Fonts 0 to 13 are the CFF-flavoured OpenType faces of the installed URW base-35 package, taken as they are.
Fonts 14 (serif) and 15 (sans) are multiple-master Type 1 fonts with the axes Weight and Width, derived here
from the URW serif and sans regular faces: four masters that keep every glyph's structure (the same points and
segments in each), narrow and wide by horizontal scaling, light and bold by moving every edge along its normal.
The cleartext font program is assembled into PFB segments with t1asm.

Writes the two PFB files into the output folder and a C++ source that embeds all sixteen fonts (by .incbin, with
each file's digest in a comment so that a changed font changes the source).

usage: tv_builtin_fonts.py <urw opentype folder> <output folder> <output .cpp> [<t1asm program>]
"""

import hashlib
import math
import os
import subprocess
import sys

from fontTools.ttLib import TTFont
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.encodings.StandardEncoding import StandardEncoding

# The fourteen standard faces in the order of the standard PostScript names.
STANDARD_FILES = [
    "NimbusMonoPS-Regular.otf",
    "NimbusMonoPS-Bold.otf",
    "NimbusMonoPS-BoldItalic.otf",
    "NimbusMonoPS-Italic.otf",
    "NimbusSans-Regular.otf",
    "NimbusSans-Bold.otf",
    "NimbusSans-BoldItalic.otf",
    "NimbusSans-Italic.otf",
    "NimbusRoman-Regular.otf",
    "NimbusRoman-Bold.otf",
    "NimbusRoman-BoldItalic.otf",
    "NimbusRoman-Italic.otf",
    "StandardSymbolsPS.otf",
    "D050000L.otf",
]

# The two multiple-master fonts. Weight axis: design values from `weight_min` (light master) to `weight_max`
# (bold master), the source face standing at `weight_regular`; every edge moves `stroke_per_unit` font units per
# design unit (outwards above the regular weight, inwards below). Width axis: design values 300 (narrow master,
# `narrow` times the width) to 700 (wide master, `wide` times), normal width at 500.
MM_FONTS = [
    {
        "index": 14,
        "name": "TavrinSerifMM",
        "family": "Tavrin Serif MM",
        "source": "NimbusRoman-Regular.otf",
        "weight_min": 200,
        "weight_regular": 320,
        "weight_max": 800,
        "stroke_per_unit": 0.115,
        "narrow": 0.6,
        "wide": 1.4,
        "italic_angle": 0,
        "fixed": False,
    },
    {
        "index": 15,
        "name": "TavrinSansMM",
        "family": "Tavrin Sans MM",
        "source": "NimbusSans-Regular.otf",
        "weight_min": 100,
        "weight_regular": 400,
        "weight_max": 900,
        "stroke_per_unit": 0.078,
        "narrow": 0.6,
        "wide": 1.4,
        "italic_angle": 0,
        "fixed": False,
    },
]

WIDTH_MIN = 300
WIDTH_MAX = 700

# Code points whose glyphs the multiple-master fonts carry: Windows code page 1252, ISO Latin-1 and Latin
# Extended-A, plus the glyphs of the standard encoding.
def wanted_code_points():
    points = set(range(0x20, 0x7F)) | set(range(0xA0, 0x180))
    for byte in range(0x80, 0xA0):
        try:
            points.add(ord(bytes([byte]).decode("cp1252")))
        except UnicodeDecodeError:
            pass
    return points


def glyph_names(font):
    cmap = font.getBestCmap()
    order = font.getGlyphOrder()
    names = {".notdef"}
    for cp in wanted_code_points():
        if cp in cmap:
            names.add(cmap[cp])
    for name in StandardEncoding:
        if name != ".notdef" and name in order:
            names.add(name)
    return [n for n in order if n in names]


# ---------------------------------------------------------------------------------------------------------------
# Outlines: contours of on-curve points with the segments between them, and the offset of every point.

def sub(a, b):
    return (a[0] - b[0], a[1] - b[1])


def is_zero(v):
    return abs(v[0]) < 1e-9 and abs(v[1]) < 1e-9


def unit(v):
    length = math.hypot(v[0], v[1])
    return (v[0] / length, v[1] / length)


class Contour:
    def __init__(self, start):
        self.start = start
        self.segments = []  # ("line", [end]) or ("curve", [c1, c2, end])


def contours_of(recording):
    contours = []
    current = None
    for op, args in recording:
        if op == "moveTo":
            current = Contour(args[0])
            contours.append(current)
        elif op == "lineTo":
            current.segments.append(("line", [args[0]]))
        elif op == "curveTo":
            current.segments.append(("curve", list(args)))
        elif op in ("closePath", "endPath"):
            current = None
        else:
            raise ValueError("unexpected outline operation " + op)
    return contours


def segment_tangents(a, kind, pts):
    """Start and end tangents of a segment from a (None for a segment of no length)."""
    end = pts[-1]
    if kind == "line":
        d = sub(end, a)
        return (None, None) if is_zero(d) else (d, d)
    c1, c2 = pts[0], pts[1]
    start_t = next((d for d in (sub(c1, a), sub(c2, a), sub(end, a)) if not is_zero(d)), None)
    end_t = next((d for d in (sub(end, c2), sub(end, c1), sub(end, a)) if not is_zero(d)), None)
    return (start_t, end_t)


def offset_vectors(contour):
    """Per on-curve point (start, then each segment's end), the vector that moves both adjacent edges outwards
    by one unit; ink lies to the left of the direction of travel, as in every PostScript outline."""
    ons = [contour.start] + [pts[-1] for _, pts in contour.segments]
    segs = list(contour.segments)
    closed_explicitly = len(ons) > 1 and is_zero(sub(ons[-1], ons[0]))
    if not closed_explicitly:
        segs.append(("line", [contour.start]))  # the closing line closepath draws
    count = len(segs)
    tangents = []
    prev = ons[0]
    for kind, pts in segs:
        tangents.append(segment_tangents(prev, kind, pts))
        prev = pts[-1]
    vectors = []
    for k in range(count):
        # Point k is the start of segment k and the end of segment k - 1 (cyclically).
        incoming = None
        for back in range(1, count + 1):
            t = tangents[(k - back) % count][1]
            if t is not None:
                incoming = t
                break
        outgoing = None
        for ahead in range(count):
            t = tangents[(k + ahead) % count][0]
            if t is not None:
                outgoing = t
                break
        if incoming is None or outgoing is None:
            vectors.append((0.0, 0.0))
            continue
        ti, to = unit(incoming), unit(outgoing)
        ni = (ti[1], -ti[0])
        no = (to[1], -to[0])
        dot = ni[0] * no[0] + ni[1] * no[1]
        s = (ni[0] + no[0], ni[1] + no[1])
        if 1.0 + dot < 1e-6 or is_zero(s):
            vectors.append(ni)
            continue
        # The miter point moves each edge by exactly one unit; very sharp corners are held to three units.
        factor = 1.0 / (1.0 + dot)
        v = (s[0] * factor, s[1] * factor)
        length = math.hypot(v[0], v[1])
        if length > 3.0:
            v = (v[0] * 3.0 / length, v[1] * 3.0 / length)
        vectors.append(v)
    if closed_explicitly:
        vectors.append(vectors[0])
    else:
        vectors.append(None)  # placeholder, never used: the last segment is the implicit closing line
    return vectors


def master_outline(contours, width, offset, scale):
    """The glyph of one master: absolute points rounded to integers, and the advance width."""
    result = []
    for contour in contours:
        vectors = offset_vectors(contour)

        def moved(p, v):
            x = (p[0] + v[0] * offset + offset) * scale
            y = p[1] + v[1] * offset
            return (int(round(x)), int(round(y)))

        start = moved(contour.start, vectors[0])
        segments = []
        for i, (kind, pts) in enumerate(contour.segments):
            v_start = vectors[i]
            v_end = vectors[i + 1] if vectors[i + 1] is not None else vectors[0]
            if kind == "line":
                segments.append(("line", [moved(pts[0], v_end)]))
            else:
                segments.append(("curve", [moved(pts[0], v_start), moved(pts[1], v_end), moved(pts[2], v_end)]))
        result.append((start, segments))
    advance = int(round((width + 2 * offset) * scale))
    return result, advance


# ---------------------------------------------------------------------------------------------------------------
# Blended charstrings in the disassembled form t1asm reads.

OTHERSUBR_FOR_COUNT = {1: 14, 2: 15, 3: 16, 4: 17, 6: 18}


def push_values(columns):
    """Text that leaves the given values on the charstring stack, in order. Each column holds one value per
    master; runs of values that differ between masters go through the blend OtherSubrs (14 to 18)."""
    out = []
    i = 0
    while i < len(columns):
        col = columns[i]
        if all(v == col[0] for v in col):
            out.append(str(col[0]))
            i += 1
            continue
        run = 1
        while i + run < len(columns) and not all(v == columns[i + run][0] for v in columns[i + run]) and run < 6:
            run += 1
        if run == 5:
            run = 4
        group = columns[i:i + run]
        base = [str(c[0]) for c in group]
        deltas = []
        for c in group:
            deltas.extend(str(v - c[0]) for v in c[1:])
        masters = len(group[0])
        out.append(" ".join(base + deltas + [str(run * masters), str(OTHERSUBR_FOR_COUNT[run]), "callothersubr"]))
        out.append(" ".join(["pop"] * run))
        i += run
    return " ".join(out)


def charstring(masters):
    """masters: list of (contours, advance), one per master, all of the same structure."""
    lines = []
    lines.append(push_values([[0] * len(masters), [m[1] for m in masters]]) + " hsbw")
    current = [(0, 0)] * len(masters)
    outlines = [m[0] for m in masters]
    for ci in range(len(outlines[0])):
        starts = [o[ci][0] for o in outlines]
        dx = [s[0] - c[0] for s, c in zip(starts, current)]
        dy = [s[1] - c[1] for s, c in zip(starts, current)]
        if all(v == 0 for v in dy):
            lines.append(push_values([dx]) + " hmoveto")
        elif all(v == 0 for v in dx):
            lines.append(push_values([dy]) + " vmoveto")
        else:
            lines.append(push_values([dx, dy]) + " rmoveto")
        current = starts
        for si in range(len(outlines[0][ci][1])):
            kind = outlines[0][ci][1][si][0]
            pts = [o[ci][1][si][1] for o in outlines]
            if kind == "line":
                ends = [p[0] for p in pts]
                dx = [e[0] - c[0] for e, c in zip(ends, current)]
                dy = [e[1] - c[1] for e, c in zip(ends, current)]
                if all(v == 0 for v in dy):
                    lines.append(push_values([dx]) + " hlineto")
                elif all(v == 0 for v in dx):
                    lines.append(push_values([dy]) + " vlineto")
                else:
                    lines.append(push_values([dx, dy]) + " rlineto")
                current = ends
            else:
                c1 = [p[0] for p in pts]
                c2 = [p[1] for p in pts]
                ends = [p[2] for p in pts]
                d = [
                    [a[0] - b[0] for a, b in zip(c1, current)],
                    [a[1] - b[1] for a, b in zip(c1, current)],
                    [a[0] - b[0] for a, b in zip(c2, c1)],
                    [a[1] - b[1] for a, b in zip(c2, c1)],
                    [a[0] - b[0] for a, b in zip(ends, c2)],
                    [a[1] - b[1] for a, b in zip(ends, c2)],
                ]
                zero = [all(v == 0 for v in col) for col in d]
                if zero[0] and zero[5]:
                    lines.append(push_values([d[1], d[2], d[3], d[4]]) + " vhcurveto")
                elif zero[1] and zero[4]:
                    lines.append(push_values([d[0], d[2], d[3], d[5]]) + " hvcurveto")
                else:
                    lines.append(push_values(d) + " rrcurveto")
                current = ends
        lines.append("closepath")
    lines.append("endchar")
    return lines


# OtherSubrs 14 to 18 for a PostScript interpreter: each blends k values (1, 2, 3, 4 or 6) over four masters from
# the font's WeightVector and leaves them for the charstring's pops (the first value on top).
def blend_othersubr(k, masters):
    total = k * masters
    parts = []
    for j in range(k - 1, -1, -1):
        pushed = (k - 1) - j  # results already on the stack
        depth_v = total + pushed - 1 - j
        parts.append("%d index" % depth_v)
        for m in range(1, masters):
            a = k + (masters - 1) * j + (m - 1)
            depth = total + pushed - 1 - a + 1  # one partial sum above the arguments
            parts.append("%d index currentfont /WeightVector get %d get mul add" % (depth, m))
    parts.append("%d %d roll" % (total + k, k))
    parts.append("%d {pop} repeat" % total)
    return "{" + " ".join(parts) + "} executeonly"


def build_mm_font(face, urw_dir, out_dir, t1asm):
    font = TTFont(os.path.join(urw_dir, face["source"]))
    if font["head"].unitsPerEm != 1000:
        raise ValueError("expected 1000 units per em in " + face["source"])
    glyphset = font.getGlyphSet()
    names = glyph_names(font)

    wmin, wreg, wmax = face["weight_min"], face["weight_regular"], face["weight_max"]
    light = -face["stroke_per_unit"] * (wreg - wmin)
    bold = face["stroke_per_unit"] * (wmax - wreg)
    # Master n has axis m at its maximum when bit m of n is set (axis 0 Weight, axis 1 Width).
    master_params = [(light, face["narrow"]), (bold, face["narrow"]), (light, face["wide"]), (bold, face["wide"])]

    charstrings = []
    bbox = [0, 0, 0, 0]
    first = True
    for name in names:
        pen = DecomposingRecordingPen(glyphset)
        glyphset[name].draw(pen)
        contours = contours_of(pen.value)
        width = glyphset[name].width
        masters = [master_outline(contours, width, off, scale) for off, scale in master_params]
        for outline, _ in masters:
            for start, segments in outline:
                for p in [start] + [q for _, pts in segments for q in pts]:
                    if first:
                        bbox = [p[0], p[1], p[0], p[1]]
                        first = False
                    bbox = [min(bbox[0], p[0]), min(bbox[1], p[1]), max(bbox[2], p[0]), max(bbox[3], p[1])]
        charstrings.append((name, charstring(masters)))

    t_weight = (wreg - wmin) / float(wmax - wmin)
    t_width = 0.5
    weights = []
    for n in range(4):
        fw = t_weight if n & 1 else 1.0 - t_weight
        fd = t_width if n & 2 else 1.0 - t_width
        weights.append(fw * fd)

    def num(x):
        text = ("%.6f" % x).rstrip("0").rstrip(".")
        return text if text not in ("", "-0") else "0"

    info = font["name"]
    notice = "Derived from %s of the URW base-35 fonts; %s" % (
        info.getDebugName(4), info.getDebugName(0) or "")
    notice = notice.replace("(", "[").replace(")", "]").replace("\\", "/")
    post = font["post"]
    out = []
    out.append("%!PS-AdobeFont-1.0: " + face["name"] + " 001.000")
    out.append("% Multiple-master font with the axes Weight and Width, derived at build time")
    out.append("14 dict begin")
    out.append("/FontInfo 10 dict dup begin")
    out.append("/version (001.000) readonly def")
    out.append("/Notice (" + notice + ") readonly def")
    out.append("/FullName (" + face["family"] + ") readonly def")
    out.append("/FamilyName (" + face["family"] + ") readonly def")
    out.append("/Weight (All) readonly def")
    out.append("/ItalicAngle %d def" % face["italic_angle"])
    out.append("/isFixedPitch %s def" % ("true" if face["fixed"] else "false"))
    out.append("/UnderlinePosition %d def" % post.underlinePosition)
    out.append("/UnderlineThickness %d def" % post.underlineThickness)
    out.append("/BlendAxisTypes [/Weight /Width] def")
    out.append("end readonly def")
    out.append("/FontName /" + face["name"] + " def")
    out.append("/PaintType 0 def")
    out.append("/FontType 1 def")
    out.append("/FontMatrix [0.001 0 0 0.001 0 0] readonly def")
    out.append("/Encoding StandardEncoding def")
    out.append("/FontBBox {%d %d %d %d} readonly def" % tuple(bbox))
    out.append("/BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] def")
    out.append("/BlendDesignMap [[[%d 0] [%d 1]] [[%d 0] [%d 1]]] def" % (wmin, wmax, WIDTH_MIN, WIDTH_MAX))
    out.append("/BlendAxisTypes [/Weight /Width] def")
    out.append("/WeightVector [" + " ".join(num(w) for w in weights) + "] def")
    out.append("currentdict end")
    out.append("currentfile eexec")
    out.append("dup /Private 12 dict dup begin")
    out.append("/RD {string currentfile exch readstring pop} executeonly def")
    out.append("/ND {noaccess def} executeonly def")
    out.append("/NP {noaccess put} executeonly def")
    out.append("/BlueValues [] def")
    out.append("/MinFeature {16 16} def")
    out.append("/password 5839 def")
    others = ["{} executeonly"] * 14 + [blend_othersubr(k, 4) for k in (1, 2, 3, 4, 6)]
    out.append("/OtherSubrs [")
    out.extend(others)
    out.append("] noaccess def")
    out.append("/Subrs 1 array")
    out.append("dup 0 {")
    out.append("\treturn")
    out.append("\t}NP")
    out.append("ND")
    out.append("2 index /CharStrings %d dict dup begin" % len(charstrings))
    for name, lines in charstrings:
        out.append("/" + name + " {")
        for line in lines:
            out.append("\t" + line)
        out.append("\t}ND")
    out.append("end")
    out.append("end")
    out.append("readonly put")
    out.append("noaccess put")
    out.append("dup /FontName get exch definefont pop")
    out.append("mark currentfile closefile")
    text = "\n".join(out) + "\n"

    source = os.path.join(out_dir, face["name"] + ".t1asm")
    target = os.path.join(out_dir, face["name"] + ".pfb")
    with open(source, "w", encoding="latin-1") as f:
        f.write(text)
    subprocess.run([t1asm, "-b", source, target], check=True)
    os.remove(source)
    return target


def write_source(paths, cpp_path):
    lines = []
    lines.append("// Generated by tv_builtin_fonts.py: the sixteen built-in standard fonts, embedded from the files below.")
    lines.append("#include \"tvge/ge/tv_builtin_fonts.h\"")
    lines.append("")
    for index, path in enumerate(paths):
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        lines.append("// %d: %s sha256 %s" % (index, os.path.basename(path), digest))
    lines.append("")
    lines.append("__asm__(")
    lines.append("    \".pushsection .rodata\\n\"")
    for index, path in enumerate(paths):
        symbol = "tv_builtin_font_%d" % index
        lines.append("    \".balign 16\\n\"")
        lines.append("    \".hidden %s\\n\"" % symbol)
        lines.append("    \"%s:\\n\"" % symbol)
        lines.append("    \".incbin \\\"%s\\\"\\n\"" % path.replace("\\", "/"))
        lines.append("    \"%s_end:\\n\"" % symbol)
        lines.append("    \".hidden %s_end\\n\"" % symbol)
    lines.append("    \".popsection\\n\");")
    lines.append("")
    lines.append("extern \"C\" {")
    for index in range(len(paths)):
        lines.append("extern const uint8_t tv_builtin_font_%d[];" % index)
        lines.append("extern const uint8_t tv_builtin_font_%d_end[];" % index)
    lines.append("}")
    lines.append("")
    lines.append("bool TV_GetBuiltinFont(uint32_t index, const uint8_t** data, uint32_t* size) {")
    lines.append("  static const uint8_t* const kBegin[] = {")
    for index in range(len(paths)):
        lines.append("      tv_builtin_font_%d," % index)
    lines.append("  };")
    lines.append("  static const uint8_t* const kEnd[] = {")
    for index in range(len(paths)):
        lines.append("      tv_builtin_font_%d_end," % index)
    lines.append("  };")
    lines.append("  if (index >= sizeof(kBegin) / sizeof(kBegin[0])) return false;")
    lines.append("  *data = kBegin[index];")
    lines.append("  *size = static_cast<uint32_t>(kEnd[index] - kBegin[index]);")
    lines.append("  return true;")
    lines.append("}")
    text = "\n".join(lines) + "\n"
    tmp = cpp_path + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, cpp_path)


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    urw_dir, out_dir, cpp_path = argv[1], os.path.abspath(argv[2]), argv[3]
    t1asm = argv[4] if len(argv) == 5 else "t1asm"
    os.makedirs(out_dir, exist_ok=True)
    paths = [os.path.abspath(os.path.join(urw_dir, name)) for name in STANDARD_FILES]
    for path in paths:
        if not os.path.isfile(path):
            sys.stderr.write("missing standard font %s (package fonts-urw-base35)\n" % path)
            return 1
    for face in MM_FONTS:
        paths.append(build_mm_font(face, urw_dir, out_dir, t1asm))
    write_source(paths, cpp_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
