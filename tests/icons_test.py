"""The checked-in icons: exactly what scripts/render_icons.sh makes from the
SVG source, an .ico holding every size, and a picture that is its own mirror
image, so that the lock and its keyhole sit on the centre line.

  python3 icons_test.py
"""

import os
import struct
import subprocess
import tempfile
import unittest
import zlib

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ICONS = os.path.join(SOURCE, "packaging", "icons")
SIZES = [16, 24, 32, 48, 64, 128, 256]
RENDERED = [f"quorvel-{size}.png" for size in SIZES] + ["quorvel.ico"]


def png_pixels(data):
    """The rows of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert
    writes), each a list of (r, g, b, a)."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    position, compressed = 8, b""
    while position < len(data):
        (length,) = struct.unpack(">I", data[position:position + 4])
        kind = data[position + 4:position + 8]
        body = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 6, 0), (depth, colour, interlace)
        elif kind == b"IDAT":
            compressed += body
        position += 12 + length
    raw = zlib.decompress(compressed)
    stride, rows, previous = 4 * width, [], bytearray(4 * width)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - 4] if x >= 4 else 0
            up = previous[x]
            up_left = previous[x - 4] if x >= 4 else 0
            if kind == 1:
                line[x] = (line[x] + left) & 0xFF
            elif kind == 2:
                line[x] = (line[x] + up) & 0xFF
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 0xFF
            elif kind == 4:
                guess = left + up - up_left
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - up_left), 2, up_left))[2]
                line[x] = (line[x] + nearest) & 0xFF
        rows.append([tuple(line[x:x + 4]) for x in range(0, stride, 4)])
        previous = line
    return rows


def read(folder, name):
    with open(os.path.join(folder, name), "rb") as file:
        return file.read()


class Icons(unittest.TestCase):
    def test_the_checked_in_files_are_rendered_from_the_source(self):
        with tempfile.TemporaryDirectory(prefix="quorvel-icons-") as folder:
            subprocess.run([os.path.join(SOURCE, "scripts", "render_icons.sh"), folder],
                           check=True)
            for name in RENDERED:
                with self.subTest(name=name):
                    self.assertEqual(read(folder, name), read(ICONS, name),
                                     f"{name} is stale: run scripts/render_icons.sh")

    def test_the_ico_holds_every_size(self):
        data = read(ICONS, "quorvel.ico")
        reserved, kind, count = struct.unpack("<HHH", data[:6])
        self.assertEqual((reserved, kind), (0, 1))
        sizes = []
        for index in range(count):
            width, height, _, _, _, depth, _, _ = struct.unpack(
                "<BBBBHHII", data[6 + 16 * index:22 + 16 * index])
            sizes.append((width or 256, height or 256, depth))
        self.assertEqual(sizes, [(size, size, 32) for size in SIZES])

    def test_the_picture_is_its_own_mirror_image(self):
        # Colours weighted by coverage, so that edge pixels compare fairly;
        # the tolerance covers the rasteriser's rounding, not an off-centre
        # keyhole (whose pixels differ by nearly the full range).
        for size in SIZES:
            rows = png_pixels(read(ICONS, f"quorvel-{size}.png"))
            worst = 0
            for row in rows:
                for x in range(size // 2):
                    left, right = row[x], row[size - 1 - x]
                    for channel in range(3):
                        worst = max(worst, abs(left[channel] * left[3] - right[channel] * right[3])
                                    // 255)
                    worst = max(worst, abs(left[3] - right[3]))
            with self.subTest(size=size):
                self.assertLessEqual(worst, 32)


if __name__ == "__main__":
    unittest.main()
