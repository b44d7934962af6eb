#!/usr/bin/python3
"""Makes small JPEG 2000 seeds for the JPEG 2000 fuzz target: little pictures coded by opj_compress with a spread of
coding options (JP2 files and raw codestreams, lossless and lossy, several resolutions, tiles, progression orders,
precincts, code-block styles, markers, 8, 12 and 16-bit samples, one to four components), so that each run of the
target takes a fraction of a millisecond. Beside them, codestreams that declare 255 x 255 tiles of 64 components,
which the decoding library's header read turns into gigabytes and minutes, in each shape in which the library
reads them: raw, in JP2 codestream boxes of every odd length, and with markers or fill bytes before their size
marker. The module must refuse each at once; one that it lets through passes the fuzz step's memory limit. And
JP2 files around some of the codestreams whose headers hold colour boxes of every kind the module converts (sYCC,
CIELab with default and stated ranges, ICC profiles) and resolution boxes. And codestreams whose coding asks the
library for gigabytes: 30000 layers over one-sample precincts in the main header or in a tile's second tile-part
(as a coding style or as a component coding style), and code-blocks of 4 x 4 samples over images of 8192 and 16384
samples square; the module must refuse each at once.

usage: make_jpx_seeds.py <opj_compress> <output folder>
"""

import os
import struct
import subprocess
import sys
import tempfile


def pixels(width, height, channels, maxval, seed):
    """A picture with gradients, edges and some noise, so that every coding pass has work to do."""
    state = seed
    out = []
    for y in range(height):
        for x in range(width):
            for c in range(channels):
                state = (state * 1103515245 + 12345) & 0x7FFFFFFF
                noise = (state >> 16) % 17
                edge = maxval // 2 if (x // 5 + y // 3 + c) % 2 else 0
                value = (x * maxval // max(width - 1, 1) + y * (c + 1) * 7 + edge + noise) % (maxval + 1)
                out.append(value)
    return out


def write_pnm(path, width, height, channels, maxval, seed):
    """An ASCII PGM (one channel) or PPM (three), or a PAM (two or four; PAM is binary only)."""
    values = pixels(width, height, channels, maxval, seed)
    if channels in (1, 3):
        with open(path, "w") as f:
            f.write("P%d\n%d %d\n%d\n" % (2 if channels == 1 else 3, width, height, maxval))
            f.write("\n".join(str(v) for v in values))
            f.write("\n")
        return
    tuple_type = "GRAYSCALE_ALPHA" if channels == 2 else "RGB_ALPHA"
    size = 1 if maxval < 256 else 2
    with open(path, "wb") as f:
        f.write(("P7\nWIDTH %d\nHEIGHT %d\nDEPTH %d\nMAXVAL %d\nTUPLTYPE %s\nENDHDR\n"
                 % (width, height, channels, maxval, tuple_type)).encode("ascii"))
        f.write(b"".join(v.to_bytes(size, "big") for v in values))


# (output name, width, height, channels, maxval, opj_compress options)
SEEDS = [
    ("gray_lossless.j2k", 16, 16, 1, 255, ["-n", "2"]),
    ("gray_lossy.jp2", 24, 20, 1, 255, ["-n", "3", "-r", "8", "-I"]),
    ("gray_12bit.j2k", 17, 13, 1, 4095, ["-n", "2"]),
    ("gray_alpha.jp2", 16, 12, 2, 255, ["-n", "2"]),
    ("rgb_lossless.jp2", 16, 16, 3, 255, ["-n", "2"]),
    ("rgb_lossy_layers.jp2", 32, 24, 3, 255, ["-n", "3", "-r", "20,5,1", "-I"]),
    ("rgb_no_mct.j2k", 20, 16, 3, 255, ["-n", "2", "-mct", "0"]),
    ("rgb_tiles_rpcl.jp2", 32, 32, 3, 255, ["-n", "2", "-t", "16,16", "-p", "RPCL", "-SOP", "-EPH"]),
    ("rgb_precincts_cprl.j2k", 32, 32, 3, 255, ["-n", "3", "-c", "[16,16],[8,8]", "-p", "CPRL", "-b", "8,8"]),
    ("rgb_styles_pcrl.jp2", 24, 24, 3, 255, ["-n", "2", "-M", "63", "-p", "PCRL"]),
    ("rgb_16bit_rlcp.jp2", 12, 10, 3, 65535, ["-n", "2", "-p", "RLCP"]),
    ("rgb_offset.j2k", 16, 16, 3, 255, ["-n", "2", "-d", "3,5", "-T", "1,2", "-t", "12,12"]),
    ("rgba.jp2", 16, 16, 4, 255, ["-n", "2"]),
    ("rgba_lossy.j2k", 20, 12, 4, 255, ["-n", "2", "-r", "10", "-I"]),
]


def tiled_codestream(across, down, components, between=b""):
    """A codestream of one-pixel tiles over an across x down image: start, `between`, the size marker, a coding
    style and a quantisation marker, one empty tile-part and the end."""
    size = struct.pack(">HIIIIIIIIH", 0, across, down, 0, 0, 1, 1, 0, 0, components) + bytes([7, 1, 1]) * components
    return (b"\xff\x4f" + between + b"\xff\x51" + struct.pack(">H", len(size) + 2) + size
            + bytes.fromhex("ff52000c00000001000004040001")
            + bytes.fromhex("ff5c00044040ff90000a00000000000e0001ff930000ffd9"))


def jp2_file(codestream, across, down, components, box_length=None, xl_box=None):
    """A JP2 file around the codestream: signature, file type, header, then the codestream box, whose length is
    its own, or the one given, or 1 followed by the XLBox given."""
    ihdr = b"ihdr" + struct.pack(">IIHBBBB", down, across, components, 7, 7, 0, 0)
    colr = b"colr" + bytes([1, 0, 0]) + struct.pack(">I", 16)
    header = struct.pack(">I", len(ihdr) + 4) + ihdr + struct.pack(">I", len(colr) + 4) + colr
    out = bytes.fromhex("0000000c6a5020200d0a870a") + struct.pack(">I", 20) + b"ftypjp2 \0\0\0\0jp2 "
    out += struct.pack(">I", len(header) + 8) + b"jp2h" + header
    if xl_box is not None:
        out += struct.pack(">I", 1) + b"jp2c" + struct.pack(">Q", xl_box)
    else:
        out += struct.pack(">I", len(codestream) + 8 if box_length is None else box_length) + b"jp2c"
    return out + codestream


# (output name, JP2 codestream box length or None, XLBox or None, bytes before the size marker)
TILE_BOMBS = [
    ("tiles-255x255-c64.j2k", None, None, b""),
    ("tiles-255x255-c64-unknown-marker.j2k", None, None, bytes.fromhex("ff990004abcd")),
    ("tiles-255x255-c64-delimiting-marker.j2k", None, None, bytes.fromhex("ff30")),
    ("tiles-255x255-c64-fill-bytes.j2k", None, None, bytes.fromhex("ffff")),
    ("tiles-255x255-c64-second-start.j2k", None, None, bytes.fromhex("ff4f")),
    ("tiles-255x255-c64-box-length-4.jp2", 4, None, b""),
    ("tiles-255x255-c64-box-length-0.jp2", 0, None, b""),
    ("tiles-255x255-c64-box-past-the-end.jp2", 1 << 30, None, b""),
    ("tiles-255x255-c64-xl-box-8.jp2", None, 8, b""),
    ("tiles-255x255-c64-xl-box-15.jp2", None, 15, b""),
    ("tiles-255x255-c64-box-length-4-delimiting-marker.jp2", 4, None, bytes.fromhex("ff30")),
    ("tiles-255x255-c64-unknown-marker.jp2", None, None, bytes.fromhex("ff990004abcd")),
]


def segment(marker, contents):
    return struct.pack(">HH", marker, len(contents) + 2) + contents


def coding(levels, block, precinct):
    """A coding from the decomposition levels on: code-blocks of 2^block square, the reversible filter, and each
    resolution's precincts of 2^precinct square (none stated for None)."""
    out = bytes([levels, block - 2, block - 2, 0, 1])
    if precinct is not None:
        out += bytes([max(precinct, 1 if r else 0) * 17 for r in range(levels + 1)])
    return out


def cod(layers, levels, block, precinct=None):
    return segment(0xFF52, bytes([1 if precinct is not None else 0, 0]) + struct.pack(">H", layers) + b"\0"
                   + coding(levels, block, precinct))


def coc(levels, block, precinct=None):
    return segment(0xFF53, bytes([0, 1 if precinct is not None else 0]) + coding(levels, block, precinct))


def coded_codestream(size, main, parts, levels=0):
    """A codestream of a size x size image of one 8-bit component in one tile: the main header's coding markers,
    a quantisation marker, then a tile-part for each header given, with 40 bytes of empty packets each."""
    out = b"\xff\x4f" + segment(0xFF51, struct.pack(">HIIIIIIIIH", 0, size, size, 0, 0, size, size, 0, 0, 1)
                                 + bytes([7, 1, 1]))
    out += main + segment(0xFF5C, bytes([0x40] * (2 + 3 * levels)))
    for index, header in enumerate(parts):
        out += struct.pack(">HHHIBB", 0xFF90, 10, 0, 12 + len(header) + 2 + 40, index, len(parts))
        out += header + b"\xff\x93" + bytes(40)
    return out + b"\xff\xd9"


# (output name, codestream)
CODING_BOMBS = [
    ("layers-30000-main-header.j2k", coded_codestream(128, cod(30000, 0, 4, 0), [b""])),
    ("layers-30000-second-tile-part.j2k",
     coded_codestream(128, cod(1, 0, 4, 0), [cod(1, 0, 4, 0), cod(30000, 0, 4, 0)])),
    ("precincts-second-tile-part-component-style.j2k",
     coded_codestream(128, cod(30000, 0, 4), [b"", coc(0, 4, 0)])),
    ("code-blocks-4x4-8192.j2k", coded_codestream(8192, cod(1, 5, 2), [b""], 5)),
    ("code-blocks-4x4-16384.j2k", coded_codestream(16384, cod(1, 5, 2), [b""], 5)),
]


def box(kind, content):
    return struct.pack(">I", len(content) + 8) + kind + content


def xyz(x, y, z):
    return b"XYZ \0\0\0\0" + struct.pack(">iii", *(round(v * 65536) for v in (x, y, z)))


def icc_profile(space):
    """A small ICC profile of the given colour space (b"GRAY" or b"RGB "): a white point and identity curves, with
    primaries for RGB."""
    curve = b"curv\0\0\0\0" + struct.pack(">I", 0)
    tags = [(b"wtpt", xyz(0.9642, 1.0, 0.8249))]
    if space == b"GRAY":
        tags.append((b"kTRC", curve))
    else:
        tags += [(b"rXYZ", xyz(0.4361, 0.2225, 0.0139)), (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
                 (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)), (b"rTRC", curve), (b"gTRC", curve), (b"bTRC", curve)]
    table = struct.pack(">I", len(tags))
    data = b""
    offset = 128 + 4 + 12 * len(tags)
    for signature, content in tags:
        table += signature + struct.pack(">II", offset + len(data), len(content))
        data += content
    size = offset + len(data)
    header = (struct.pack(">I", size) + b"\0\0\0\0" + struct.pack(">I", 0x02100000) + b"mntr" + space + b"XYZ "
              + bytes(12) + b"acsp" + bytes(24) + struct.pack(">I", 0) + xyz(0.9642, 1.0, 0.8249)[8:] + bytes(48))
    return header + table + data


def resolution(kind, numerator, denominator, exponent):
    """A capture (b"resc") or display (b"resd") resolution box: the same grid points per metre down and across."""
    field = struct.pack(">HHHHbb", numerator, denominator, numerator, denominator, exponent, exponent)
    return box(kind, field)


def jp2_around(codestream, colour, extra=b""):
    """A JP2 file around a raw codestream, its image header from the codestream's size marker, with the colour
    box's contents given and more header boxes after it."""
    right, bottom, left, top = struct.unpack(">IIII", codestream[8:24])
    components = struct.unpack(">H", codestream[40:42])[0]
    depth = codestream[42]
    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", bottom - top, right - left, components, depth, 7, 0, 0))
    out = bytes.fromhex("0000000c6a5020200d0a870a") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ")
    out += box(b"jp2h", ihdr + box(b"colr", colour) + extra)
    return out + box(b"jp2c", codestream)


# The colour and resolution boxes of the JP2 header, around codestreams made above: (output name, codestream,
# colour box contents, further header boxes).
D65 = 0x00443635
HEADER_SEEDS = [
    ("rgb_sycc_resolutions.jp2", "rgb_no_mct.j2k", bytes([1, 0, 0]) + struct.pack(">I", 18),
     box(b"res ", resolution(b"resc", 3780, 1, 0) + resolution(b"resd", 30, 254, 4))),
    ("rgb_lab_default_capture.jp2", "rgb_no_mct.j2k", bytes([1, 0, 0]) + struct.pack(">I", 14),
     box(b"res ", resolution(b"resc", 72, 1, 2))),
    ("rgb_lab_stated.jp2", "rgb_no_mct.j2k",
     bytes([1, 0, 0]) + struct.pack(">I", 14) + struct.pack(">7I", 100, 0, 170, 128, 200, 96, D65), b""),
    ("rgb_icc.jp2", "rgb_no_mct.j2k", bytes([2, 0, 0]) + icc_profile(b"RGB "), b""),
    ("gray_icc_display.jp2", "gray_lossless.j2k", bytes([2, 0, 0]) + icc_profile(b"GRAY"),
     box(b"res ", resolution(b"resd", 5, 0, 0))),
]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    opj_compress, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory() as work:
        for index, (name, width, height, channels, maxval, options) in enumerate(SEEDS):
            ext = {1: ".pgm", 3: ".ppm"}.get(channels, ".pam")
            source = os.path.join(work, "in%d%s" % (index, ext))
            write_pnm(source, width, height, channels, maxval, index + 1)
            result = subprocess.run([opj_compress, "-i", source, "-o", os.path.join(folder, name)] + options,
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
            if result.returncode != 0 or not os.path.isfile(os.path.join(folder, name)):
                sys.exit("opj_compress failed for %s:\n%s" % (name, result.stdout))
    for name, source, colour, extra in HEADER_SEEDS:
        with open(os.path.join(folder, source), "rb") as f:
            codestream = f.read()
        with open(os.path.join(folder, name), "wb") as f:
            f.write(jp2_around(codestream, colour, extra))
    for name, box_length, xl_box, between in TILE_BOMBS:
        codestream = tiled_codestream(255, 255, 64, between)
        data = jp2_file(codestream, 255, 255, 64, box_length, xl_box) if name.endswith(".jp2") else codestream
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    for name, data in CODING_BOMBS:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
