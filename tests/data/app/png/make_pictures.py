#!/usr/bin/env python3
"""Writes the PNG files of the picture-control tests beside itself: one per colour type and depth, with pixels
given by the formulas below (tests/app/picture_test.cpp computes the same), interlaced and plain forms, a file
with a background chunk, and two broken files. Also the bitmaps of the bitmap-static test."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
W, H = 9, 7


def red(x, y): return (x * 29 + y * 7) & 255
def green(x, y): return (x * 3 + y * 41 + 17) & 255
def blue(x, y): return (x * x * 5 + y * 13 + 90) & 255
def alpha(x, y): return (x * 31 + y * 19 + 40) & 255
def gray(x, y): return (x * 37 + y * 53 + 11) & 255
def low(x, y): return (x * 7 + y) & 255  # the low byte of 16-bit samples
def gray2(x, y): return (x + 2 * y) % 4
def index(x, y): return (x + y) % 6


PALETTE = [(255, 0, 0), (0, 128, 0), (0, 0, 255), (250, 250, 10), (12, 34, 56), (200, 100, 50)]
PALETTE_ALPHA = [0, 128, 255, 64]  # tRNS: the entries after these are opaque
BACKGROUND = (10, 200, 30)
def opaque(x, y): return 255 if (x + y) % 3 else 0


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def pack_row(samples, depth):
    """Samples of one row at the bit depth: bytes, packed from the high bits for depths below 8."""
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    out = bytearray()
    per = 8 // depth
    for i in range(0, len(samples), per):
        byte = 0
        for j in range(per):
            s = samples[i + j] if i + j < len(samples) else 0
            byte |= s << (8 - depth * (j + 1))
        out.append(byte)
    return bytes(out)


def image_data(width, height, pixel, depth, interlace):
    """pixel(x, y) gives the samples of a pixel; rows with filter 0, the seven passes when interlaced."""
    raw = bytearray()
    if not interlace:
        for y in range(height):
            raw.append(0)
            raw += pack_row([s for x in range(width) for s in pixel(x, y)], depth)
        return bytes(raw)
    for x0, y0, dx, dy in ADAM7:
        xs = list(range(x0, width, dx))
        if not xs:
            continue
        for y in range(y0, height, dy):
            raw.append(0)
            raw += pack_row([s for x in xs for s in pixel(x, y)], depth)
    return bytes(raw)


def write(name, color_type, depth, pixel, width=W, height=H, interlace=0, extra=b''):
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, color_type, 0, 0, interlace))
    png += extra
    png += chunk(b'IDAT', zlib.compress(image_data(width, height, pixel, depth, interlace), 9))
    png += chunk(b'IEND', b'')
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(png)
    return png


def write_bmp(name, width, height, pixel):
    """A 24-bit bottom-up BMP file."""
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b'\0' * ((4 - len(row) % 4) % 4)
        rows.append(bytes(row))
    data = b''.join(rows)
    header = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(os.path.join(HERE, name), 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', 14 + 40 + len(data), 0, 0, 54) + header + data)


def quadrants(size):
    """Four colours, one per quadrant of the top-left 32 x 32 pixels, grey beyond."""
    def pixel(x, y):
        if x >= 32 or y >= 32:
            return (128, 128, 128)
        return [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)][(x >= 16) + 2 * (y >= 16)]
    return pixel


def main():
    rgb = lambda x, y: (red(x, y), green(x, y), blue(x, y))
    rgba = lambda x, y: (red(x, y), green(x, y), blue(x, y), alpha(x, y))
    palette = b''.join(bytes(c) for c in PALETTE)
    write('gray8.png', 0, 8, lambda x, y: (gray(x, y),))
    write('gray2.png', 0, 2, lambda x, y: (gray2(x, y),))
    write('gray16.png', 0, 16, lambda x, y: ((gray(x, y) << 8) | low(x, y),))
    write('rgb8.png', 2, 8, rgb)
    write('rgb16.png', 2, 16, lambda x, y: tuple((s << 8) | low(x, y) for s in rgb(x, y)))
    write('palette.png', 3, 8, lambda x, y: (index(x, y),), extra=chunk(b'PLTE', palette))
    write('palette_trns.png', 3, 8, lambda x, y: (index(x, y),),
          extra=chunk(b'PLTE', palette) + chunk(b'tRNS', bytes(PALETTE_ALPHA)))
    write('gray_alpha.png', 4, 8, lambda x, y: (gray(x, y), alpha(x, y)))
    write('rgba8.png', 6, 8, rgba)
    write('rgba16.png', 6, 16, lambda x, y: tuple((s << 8) | low(x, y) for s in rgba(x, y)))
    write('rgba_bkgd.png', 6, 8, lambda x, y: rgb(x, y) + (opaque(x, y),),
          extra=chunk(b'bKGD', struct.pack('>HHH', *BACKGROUND)))
    write('rgb8_adam7.png', 2, 8, rgb, interlace=1)
    write('rgba8_adam7.png', 6, 8, rgba, interlace=1)
    write('stretch.png', 2, 8, lambda x, y: (x * 2, y * 5, (x + y) % 256), width=100, height=50)
    good = write('broken_data.png', 2, 8, rgb)
    # The same file with its image data cut short: the header reads, the rows do not.
    idat = good.index(b'IDAT')
    length = struct.unpack('>I', good[idat - 4:idat])[0]
    cut = good[:idat - 4] + chunk(b'IDAT', good[idat + 4:idat + 4 + length // 3]) + chunk(b'IEND', b'')
    with open(os.path.join(HERE, 'broken_data.png'), 'wb') as f:
        f.write(cut)
    with open(os.path.join(HERE, 'not_png.png'), 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n' + b'this is not a PNG stream at all')
    write_bmp('quadrants32.bmp', 32, 32, quadrants(32))
    write_bmp('quadrants64.bmp', 64, 48, quadrants(64))


if __name__ == '__main__':
    main()
