#!/usr/bin/env python3
"""Draws the About window's two pictures (the logo and the bottom banner)
as PNG files: plain shapes and colour ramps, no fonts, standard library
only. Run it from the top of the tree after changing a drawing:
    scripts/make-about-pictures.py
"""
import struct
import zlib
from pathlib import Path

OUT = Path(__file__).resolve().parent.parent / "forms" / "dialogs" / "pictures"


def png(width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")


def mix(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


NAVY, TEAL, WHITE = (20, 48, 104), (0, 150, 160), (255, 255, 255)


def logo(x, y):
    # Three rising bars of a chip's channels beside a rounded badge.
    cx, cy, r = 18, 18, 15
    if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
        inner = (x - cx) ** 2 + (y - cy) ** 2 <= (r - 4) ** 2
        return (*(WHITE if inner else NAVY), 255)
    for i, top in enumerate((22, 14, 6)):
        left = 42 + i * 22
        if left <= x < left + 16 and top <= y < 32:
            return (*mix(TEAL, NAVY, i / 2), 255)
    if 40 <= x < 108 and 33 <= y < 35:
        return (*NAVY, 255)
    return (255, 255, 255, 0)


def banner(x, y):
    if y < 2:
        return (*TEAL, 255)
    return (*mix(NAVY, TEAL, x / 456), 255)


if __name__ == "__main__":
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / "AboutLogo.png").write_bytes(png(110, 36, logo))
    (OUT / "AboutBanner.png").write_bytes(png(457, 25, banner))
