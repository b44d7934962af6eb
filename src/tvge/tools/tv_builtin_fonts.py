#!/usr/bin/python3
"""Builds the engine's sixteen built-in standard fonts at build time.

Fonts 0 to 13 are the CFF-flavoured OpenType faces of the installed URW base-35 package, taken as they are.
Fonts 14 (serif) and 15 (sans) are multiple-master Type 1 fonts with the axes Weight and Width, derived here
from the URW serif and sans regular faces: four masters that keep every glyph's structure (the same points and
segments in each), narrow and wide by horizontal scaling, bold by growing the outline and light by moving it back
as far (tv_mm_outline.py). Every glyph is proved whole (no outline crossing itself or another, turning inside out
or moving into another, and its separate pieces at least half as far apart as in the regular) in each master and
in the instances of instances_to_check, or the build fails.
The cleartext font program is assembled into PFB segments with t1asm.

Writes the two PFB files into the output folder and a C++ source that embeds all sixteen fonts (by .incbin, with
each file's digest in a comment so that a changed font changes the source).

usage: tv_builtin_fonts.py <urw opentype folder> <output folder> <output .cpp> [<t1asm program>]
"""

import hashlib
import os
import subprocess
import sys

# The outlines are small: one thread does the arithmetic faster than a pool on a busy machine.
os.environ.setdefault("OPENBLAS_NUM_THREADS", "1")
import numpy as np  # noqa: E402

from fontTools.ttLib import TTFont
from fontTools.pens.recordingPen import DecomposingRecordingPen
from fontTools.encodings.StandardEncoding import StandardEncoding

# The outline module lies beside this script; no bytecode is left in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tv_mm_outline  # noqa: E402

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
# (bold master), the source face standing at `weight_regular`; vertical stems grow by up to `stroke_per_unit` font
# units a side per design unit (outwards above the regular weight, inwards below), horizontal strokes by `aspect`
# times that (bold faces thicken their stems far more than their hairlines), each point less where the white in
# front of it or the ink behind it is narrow, or another piece of the glyph is near. Width axis: design values 300 (narrow master, `narrow` times the
# width) to 700 (wide master, `wide` times), normal width at 500.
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
        "aspect": 0.35,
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
        "aspect": 0.75,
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


def outline_of(contours, pts):
    """The contours again, with their points taken in order from pts (integers)."""
    result = []
    k = 0
    for contour in contours:
        start = tuple(pts[k])
        k += 1
        segments = []
        for kind, seg in contour.segments:
            segments.append((kind, [tuple(pts[k + n]) for n in range(len(seg))]))
            k += len(seg)
        result.append((start, segments))
    return result


# ---------------------------------------------------------------------------------------------------------------
# Masters

def blend_weights(face, weight, width):
    """The share of each master (in master order) in the instance at the given design coordinates."""
    t_weight = (weight - face["weight_min"]) / float(face["weight_max"] - face["weight_min"])
    t_width = (width - WIDTH_MIN) / float(WIDTH_MAX - WIDTH_MIN)
    shares = []
    for n in range(4):
        fw = t_weight if n & 1 else 1.0 - t_weight
        fd = t_width if n & 2 else 1.0 - t_width
        shares.append(fw * fd)
    return shares


def instances_to_check(face):
    """The instances the build proves whole: the four masters, the ends and middle of each axis, and the
    regular weight and every hundred of weight between the ends at both ends of the width axis."""
    ends = {face["weight_min"], face["weight_regular"], face["weight_max"]}
    weights = ends | {w for w in range(100, 1000, 100) if face["weight_min"] < w < face["weight_max"]}
    # Widths scale each weight's outline across, so the middle of the width axis adds little between the ends.
    return ([blend_weights(face, w, d) for w in sorted(weights) for d in (WIDTH_MIN, WIDTH_MAX)] +
            [blend_weights(face, w, 500) for w in sorted(ends)])


def master_points(name, contours, bold, light, aspect, scales, checked):
    """The integer points of the four masters of one glyph (master order: light narrow, bold narrow, light wide,
    bold wide). Fails when no growth keeps every checked instance whole."""
    shape = tv_mm_outline.Shape(contours)
    if len(shape.points) == 0:
        return [np.zeros((0, 2), dtype=int)] * 4
    reference = tv_mm_outline.Reference(shape)
    growth = tv_mm_outline.Growth(shape, bold, light, aspect, reference.separate)
    for _ in range(tv_mm_outline.REPAIR_ROUNDS):
        heavy, thin = growth.masters()
        points = []
        for pts in (thin, heavy):
            for scale in scales:
                scaled = pts * np.array([scale, 1.0])
                points.append(np.rint(scaled).astype(int))
        # Master order: bit 0 weight, bit 1 width.
        points = [points[0], points[2], points[1], points[3]]
        faults = []
        for shares in checked:
            instance = sum(s * p.astype(float) for s, p in zip(shares, points))
            scale = (shares[0] + shares[1]) * scales[0] + (shares[2] + shares[3]) * scales[1]
            faults = reference.faults(instance, round(scale, 6))
            if faults:
                break
        if not faults:
            return points
        growth.lower(tv_mm_outline.points_of_faults(shape, faults))
    raise ValueError("glyph %s: %s" % (name, "; ".join(f[0] for f in faults)))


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
    light = face["stroke_per_unit"] * (wreg - wmin)
    bold = face["stroke_per_unit"] * (wmax - wreg)
    scales = (face["narrow"], face["wide"])
    checked = instances_to_check(face)

    charstrings = []
    bbox = [0, 0, 0, 0]
    first = True
    for name in names:
        pen = DecomposingRecordingPen(glyphset)
        glyphset[name].draw(pen)
        contours = contours_of(pen.value)
        width = glyphset[name].width
        points = master_points(name, contours, bold, light, face["aspect"], scales, checked)
        advances = [int(round((width + 2 * off) * scale)) for off in (-light, bold) for scale in scales]
        advances = [advances[0], advances[2], advances[1], advances[3]]
        masters = [(outline_of(contours, pts), adv) for pts, adv in zip(points, advances)]
        for pts in points:
            if len(pts) == 0:
                continue
            lo = pts.min(axis=0)
            hi = pts.max(axis=0)
            if first:
                bbox = [int(lo[0]), int(lo[1]), int(hi[0]), int(hi[1])]
                first = False
            bbox = [min(bbox[0], int(lo[0])), min(bbox[1], int(lo[1])),
                    max(bbox[2], int(hi[0])), max(bbox[3], int(hi[1]))]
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
