#!/usr/bin/env python3
"""Draws the Brumet logo: a white cloud with an upward arrow on a rounded
indigo badge, 1024 x 1024 RGBA, transparent outside the badge.

Shapes are described by signed distances (negative inside) and each pixel's
coverage comes from the distance at its centre, which anti-aliases edges.
Only the Python standard library is used.

    python3 make-logo.py [OUTPUT.png]     (default: UpperLeftCorner.png here)
"""

import math
import os
import struct
import sys
import zlib

SIZE = 1024

# Badge: rounded square with a diagonal gradient.
BADGE_INSET = 24
BADGE_RADIUS = 230
TOP_COLOUR = (0x6D, 0x74, 0xF5)     # light indigo, top-left
BOTTOM_COLOUR = (0x32, 0x2C, 0xA8)  # deep indigo, bottom-right

# Cloud: three puffs joined with a smooth union over a filled base, cut flat
# at the bottom; the outer puffs touch the bottom line and round its corners.
CLOUD_BOTTOM = 742
PUFFS = ((362, 612, 130), (548, 482, 192), (686, 632, 110))  # cx, cy, r
BLEND = 40.0

# Arrow cut out of the cloud, pointing up.
ARROW_X = 512
ARROW_HEAD_TOP = 404
ARROW_HEAD_BASE = 560
ARROW_HEAD_HALF = 110
ARROW_SHAFT_HALF = 40
ARROW_SHAFT_BOTTOM = 680

GLYPH_CENTRE = (512, 516)
GLYPH_SCALE = 1.12

SHADOW_OFFSET = 18
SHADOW_ALPHA = 0.16


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def coverage(d):
    """Fraction of a pixel covered by a shape at signed distance d."""
    return clamp(0.5 - d)


def sd_round_box(x, y, left, top, right, bottom, r):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    hx, hy = (right - left) / 2 - r, (bottom - top) / 2 - r
    qx, qy = abs(x - cx) - hx, abs(y - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - r


def sd_circle(x, y, cx, cy, r):
    return math.hypot(x - cx, y - cy) - r


def smooth_min(a, b, k):
    h = clamp(0.5 + 0.5 * (b - a) / k)
    return b + (a - b) * h - k * h * (1.0 - h)


def sd_segment_side(x, y, ax, ay, bx, by):
    """Signed distance to the line through a and b (positive on the right)."""
    dx, dy = bx - ax, by - ay
    return ((x - ax) * dy - (y - ay) * dx) / math.hypot(dx, dy)


def sd_cloud(x, y):
    (lx, ly, _), _, (rx, ry, _) = PUFFS
    puffs = [sd_circle(x, y, cx, cy, r) for cx, cy, r in PUFFS]
    d = smooth_min(smooth_min(puffs[0], puffs[1], BLEND), puffs[2], BLEND)
    d = min(d, sd_round_box(x, y, lx, min(ly, ry), rx, CLOUD_BOTTOM, 0))
    return max(d, y - CLOUD_BOTTOM)


def sd_arrow(x, y):
    # Head: triangle (tip, base right, base left), edges ordered clockwise.
    tip = (ARROW_X, ARROW_HEAD_TOP)
    br = (ARROW_X + ARROW_HEAD_HALF, ARROW_HEAD_BASE)
    bl = (ARROW_X - ARROW_HEAD_HALF, ARROW_HEAD_BASE)
    head = max(sd_segment_side(x, y, *tip, *br),
               sd_segment_side(x, y, *br, *bl),
               sd_segment_side(x, y, *bl, *tip))
    shaft = sd_round_box(x, y, ARROW_X - ARROW_SHAFT_HALF, ARROW_HEAD_BASE - 40,
                         ARROW_X + ARROW_SHAFT_HALF, ARROW_SHAFT_BOTTOM,
                         ARROW_SHAFT_HALF * 0.5)
    return min(head, shaft)


def sd_glyph(x, y):
    # Drawn around the badge's centre at GLYPH_SCALE times the sizes above.
    gx = (x - GLYPH_CENTRE[0]) / GLYPH_SCALE + GLYPH_CENTRE[0]
    gy = (y - GLYPH_CENTRE[1]) / GLYPH_SCALE + GLYPH_CENTRE[1]
    return max(sd_cloud(gx, gy), -sd_arrow(gx, gy)) * GLYPH_SCALE


def badge_colour(x, y):
    t = clamp((x + y) / (2.0 * SIZE))
    t = t * t * (3 - 2 * t)
    return tuple(a + (b - a) * t for a, b in zip(TOP_COLOUR, BOTTOM_COLOUR))


def render():
    lo, hi = BADGE_INSET, SIZE - BADGE_INSET
    rows = []
    for j in range(SIZE):
        y = j + 0.5
        row = bytearray(SIZE * 4)
        for i in range(SIZE):
            x = i + 0.5
            a = coverage(sd_round_box(x, y, lo, lo, hi, hi, BADGE_RADIUS))
            if a <= 0.0:
                continue
            r, g, b = badge_colour(x, y)
            # Only the glyph's neighbourhood needs the costlier shapes.
            if 150 < x < 880 and 200 < y < 840:
                s = SHADOW_ALPHA * clamp(0.5 - sd_glyph(x, y - SHADOW_OFFSET) / 24.0)
                r, g, b = r * (1 - s), g * (1 - s), b * (1 - s)
                w = coverage(sd_glyph(x, y))
                r, g, b = r + (255 - r) * w, g + (255 - g) * w, b + (255 - b) * w
            o = i * 4
            row[o:o + 4] = bytes((round(r), round(g), round(b), round(a * 255)))
        rows.append(bytes(row))
    return rows


def filter_rows(rows):
    """PNG-filters each row with whichever of None/Sub/Up sums smallest."""
    out = bytearray()
    prev = bytes(SIZE * 4)
    for row in rows:
        sub = bytes((row[k] - (row[k - 4] if k >= 4 else 0)) & 0xFF
                    for k in range(len(row)))
        up = bytes((row[k] - prev[k]) & 0xFF for k in range(len(row)))

        def cost(data):
            return sum(v if v < 128 else 256 - v for v in data)

        kind, data = min(((0, row), (1, sub), (2, up)), key=lambda c: cost(c[1]))
        out.append(kind)
        out += data
        prev = row
    return bytes(out)


def png(rows):
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(filter_rows(rows), 9))
            + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "UpperLeftCorner.png")
    with open(target, "wb") as f:
        f.write(png(render()))


if __name__ == "__main__":
    main()
