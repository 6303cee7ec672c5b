#!/usr/bin/env python3
"""Draws the program's icon, a padlock on a rounded tile, and writes it as a
Windows .ico (16, 32, 48 and 256 pixels, 32-bit colour) or, with --png, as a
PNG of one size for the Linux desktop.

  make_icon.py OUTPUT.ico
  make_icon.py --png SIZE OUTPUT.png
"""

import struct
import sys
import zlib

TILE = (0x2b, 0x4c, 0x7e)
BODY = (0xf2, 0xb7, 0x05)
SHACKLE = (0xe8, 0xe8, 0xe8)
HOLE = (0x1d, 0x2d, 0x44)


def inside_rounded(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(u, v):
    """The picture in unit coordinates (0 to 1, y downwards): RGBA."""
    if not inside_rounded(u, v, 0.02, 0.02, 0.98, 0.98, 0.18):
        return (0, 0, 0, 0)
    if 0.62 <= v and 0.55 <= u <= 0.65 and v <= 0.80 or (u - 0.5) ** 2 + (v - 0.62) ** 2 <= 0.06 ** 2:
        return (*HOLE, 255)
    if inside_rounded(u, v, 0.22, 0.45, 0.78, 0.88, 0.06):
        return (*BODY, 255)
    distance = ((u - 0.5) ** 2 + (v - 0.45) ** 2) ** 0.5
    if v <= 0.47 and 0.15 <= distance <= 0.23:
        return (*SHACKLE, 255)
    return (*TILE, 255)


def pixels(size):
    """Rows top to bottom, each pixel averaged over 4x4 samples."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            total = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    sample = colour_at((x + (sx + 0.5) / 4) / size, (y + (sy + 0.5) / 4) / size)
                    for i in range(4):
                        total[i] += sample[i]
            row.append(tuple(value // 16 for value in total))
        rows.append(row)
    return rows


def png(size):
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in pixels(size))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(
            ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size):
    """A 32-bit bitmap as an icon holds it: bottom-up BGRA, then an AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels(size)) for r, g, b, a in row)
    mask = bytes(((size + 31) // 32) * 4 * size)
    return header + colour + mask


def ico(sizes):
    images = [png(size) if size == 256 else dib(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                                 offset)
        offset += len(image)
    return directory + b"".join(images)


def main():
    if sys.argv[1:2] == ["--png"]:
        data, target = png(int(sys.argv[2])), sys.argv[3]
    else:
        data, target = ico([16, 32, 48, 256]), sys.argv[1]
    with open(target, "wb") as file:
        file.write(data)


if __name__ == "__main__":
    main()
