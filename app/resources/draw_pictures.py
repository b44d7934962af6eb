#!/usr/bin/env python3
"""Draws the program's PNG pictures: the application's picture (1100) and one picture per language with a
picture of its own (1111 to 1123). Every picture is opaque. Run it from anywhere; it writes picture_<id>.png
beside itself. The files are kept in the project, so the build does not need Python."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# A 5 x 7 font for the letters of the language codes: each row is five bits, the leftmost the highest.
GLYPHS = {
    'A': [0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11],
    'D': [0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E],
    'E': [0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F],
    'F': [0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10],
    'H': [0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11],
    'I': [0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E],
    'J': [0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C],
    'K': [0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11],
    'L': [0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F],
    'N': [0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11],
    'O': [0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E],
    'P': [0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10],
    'R': [0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11],
    'S': [0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E],
    'T': [0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04],
    'U': [0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E],
    'W': [0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A],
    'Z': [0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F],
}

WHITE = (255, 255, 255)
INK = (32, 36, 48)

# Language pictures: id, the code shown, and the colour bands behind it (horizontal or vertical).
LANGUAGES = [
    (1111, 'EN', 'h', [(0, 51, 153), (255, 255, 255), (204, 0, 0)]),
    (1112, 'ZH', 'h', [(222, 41, 16), (255, 222, 0), (222, 41, 16)]),
    (1113, 'DE', 'h', [(0, 0, 0), (221, 0, 0), (255, 206, 0)]),
    (1114, 'ES', 'h', [(0, 122, 61), (252, 209, 22), (0, 56, 147)]),
    (1115, 'FR', 'v', [(0, 85, 164), (255, 255, 255), (239, 65, 53)]),
    (1116, 'HK', 'h', [(222, 41, 16), (255, 255, 255), (222, 41, 16)]),
    (1117, 'IT', 'v', [(0, 146, 70), (255, 255, 255), (206, 43, 55)]),
    (1118, 'JA', 'h', [(255, 255, 255), (188, 0, 45), (255, 255, 255)]),
    (1119, 'KO', 'h', [(255, 255, 255), (0, 71, 160), (205, 46, 58)]),
    (1120, 'NL', 'h', [(174, 28, 40), (255, 255, 255), (33, 70, 139)]),
    (1121, 'PT', 'h', [(0, 156, 59), (255, 223, 0), (0, 39, 118)]),
    (1122, 'RU', 'h', [(255, 255, 255), (0, 57, 166), (213, 43, 30)]),
    (1123, 'TW', 'h', [(0, 0, 149), (254, 0, 0), (254, 0, 0)]),
]

LANGUAGE_SIZE = (63, 35)
APP_SIZE = (63, 63)


def chunk(kind, data):
    body = kind + data
    return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF)


def write_png(path, width, height, rows, palette=None):
    """rows: lists of (r, g, b); written as a palette image when a palette is given, else as 8-bit RGB."""
    raw = bytearray()
    for row in rows:
        raw.append(0)
        if palette is not None:
            raw.extend(palette.index(p) for p in row)
        else:
            for r, g, b in row:
                raw.extend((r, g, b))
    color_type = 3 if palette is not None else 2
    png = b'\x89PNG\r\n\x1a\n'
    png += chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, color_type, 0, 0, 0))
    if palette is not None:
        png += chunk(b'PLTE', bytes(c for p in palette for c in p))
    png += chunk(b'IDAT', zlib.compress(bytes(raw), 9))
    png += chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(png)


def language_picture(code, direction, bands):
    width, height = LANGUAGE_SIZE
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            if direction == 'h':
                band = min(y * len(bands) // height, len(bands) - 1)
            else:
                band = min(x * len(bands) // width, len(bands) - 1)
            row.append(bands[band])
        rows.append(row)
    # A white label with a dark border in the middle, the code in it at twice the font's size.
    scale = 2
    text_w = (len(code) * 6 - 1) * scale
    text_h = 7 * scale
    box = (width // 2 - text_w // 2 - 4, height // 2 - text_h // 2 - 3,
           width // 2 + (text_w + 1) // 2 + 4, height // 2 + (text_h + 1) // 2 + 3)
    for y in range(box[1], box[3]):
        for x in range(box[0], box[2]):
            edge = x in (box[0], box[2] - 1) or y in (box[1], box[3] - 1)
            rows[y][x] = INK if edge else WHITE
    left = width // 2 - text_w // 2
    top = height // 2 - text_h // 2
    for i, letter in enumerate(code):
        glyph = GLYPHS[letter]
        for gy in range(7):
            for gx in range(5):
                if glyph[gy] & (0x10 >> gx):
                    for sy in range(scale):
                        for sx in range(scale):
                            rows[top + gy * scale + sy][left + (i * 6 + gx) * scale + sx] = INK
    # A dark frame round the whole picture.
    for x in range(width):
        rows[0][x] = rows[height - 1][x] = INK
    for y in range(height):
        rows[y][0] = rows[y][width - 1] = INK
    return rows


def app_picture():
    """A page with a folded corner and lines of text on a blue tile shaded from top to bottom."""
    width, height = APP_SIZE
    rows = []
    for y in range(height):
        shade = 150 + (y * 80) // height
        rows.append([(20, shade // 2, shade) for _ in range(width)])
    page = (14, 8, 50, 56)
    fold = 12
    for y in range(page[1], page[3]):
        for x in range(page[0], page[2]):
            dx, dy = x - (page[2] - fold), y - page[1]
            if dx >= 0 and dy < fold:
                if dx > dy:
                    continue  # the folded-away corner shows the tile
                rows[y][x] = (200, 210, 230) if dx < dy else (120, 130, 160)
                continue
            border = x in (page[0], page[2] - 1) or y == page[3] - 1
            rows[y][x] = (90, 100, 130) if border else (255, 255, 255)
    # Lines of text, and a bold "T" at the top left of the page.
    for line, length in enumerate([22, 28, 26, 18]):
        y = page[1] + 22 + line * 7
        for x in range(page[0] + 5, page[0] + 5 + length):
            rows[y][x] = rows[y + 1][x] = (120, 140, 180)
    for y in range(page[1] + 5, page[1] + 8):
        for x in range(page[0] + 5, page[0] + 17):
            rows[y][x] = (200, 40, 40)
    for y in range(page[1] + 8, page[1] + 18):
        for x in range(page[0] + 9, page[0] + 13):
            rows[y][x] = (200, 40, 40)
    return rows


def main():
    width, height = APP_SIZE
    write_png(os.path.join(HERE, 'picture_1100.png'), width, height, app_picture())
    width, height = LANGUAGE_SIZE
    for picture_id, code, direction, bands in LANGUAGES:
        rows = language_picture(code, direction, bands)
        palette = sorted({p for row in rows for p in row})
        write_png(os.path.join(HERE, 'picture_%d.png' % picture_id), width, height, rows, palette)


if __name__ == '__main__':
    main()
