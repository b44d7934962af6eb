#!/usr/bin/python3
"""Makes the CMYK TIFF fixtures of the TIFF module tests with libtiff's own tools.

Usage: make_tiff_fixtures.py OUTPUT_FOLDER RAW2TIFF TIFFCP

Writes cmyk.raw (19 x 11 pixels of C, M, Y, K bytes), turns it into an LZW-coded TIFF with raw2tiff, copies that
into separate planes and into 16 x 16 tiles with tiffcp, and joins the three into one three-page file.
"""
import os
import subprocess
import sys

WIDTH, HEIGHT = 19, 11


def main():
    out, raw2tiff, tiffcp = sys.argv[1:4]
    os.makedirs(out, exist_ok=True)
    inks = bytearray()
    for y in range(HEIGHT):
        for x in range(WIDTH):
            inks += bytes([(x * 13) & 255, (y * 23) & 255, (x * y * 7 + 40) & 255, ((x + y) * 9) & 255])
    raw = os.path.join(out, "cmyk.raw")
    with open(raw, "wb") as f:
        f.write(inks)

    def path(name):
        return os.path.join(out, name)

    subprocess.check_call([raw2tiff, "-w", str(WIDTH), "-l", str(HEIGHT), "-d", "byte", "-b", "4", "-p", "cmyk",
                           "-c", "lzw", raw, path("cmyk-contig.tif")])
    subprocess.check_call([tiffcp, "-p", "separate", path("cmyk-contig.tif"), path("cmyk-separate.tif")])
    subprocess.check_call([tiffcp, "-t", "-w", "16", "-l", "16", path("cmyk-contig.tif"), path("cmyk-tiled.tif")])
    subprocess.check_call([tiffcp, path("cmyk-contig.tif"), path("cmyk-separate.tif"), path("cmyk-tiled.tif"),
                           path("three-pages.tif")])


if __name__ == "__main__":
    main()
