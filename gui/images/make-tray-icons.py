#!/usr/bin/env python3
"""Draws the tray icon's pictures, one for each state the owner must tell
apart at a glance, 128 x 128 RGBA (the tray scales them to 16 or 22 pixels):

    TrayServing.png    the logo: indigo badge, white cloud with an arrow
    TrayBusy.png       the logo with a green dot: something is being served
    TrayProblem.png    an amber-red badge with a white exclamation mark
    TrayPaused.png     a slate badge with two white bars
    TraySignedOut.png  a light grey badge with a grey cloud

The states differ in colour and in shape, so that they read on light and
dark panels and for people who do not tell red from green. Shapes come from
make-logo.py (signed distances, anti-aliased by coverage). Only the Python
standard library is used.

    python3 make-tray-icons.py [FOLDER]     (default: this folder)
"""

import importlib.util
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("logo", os.path.join(HERE, "make-logo.py"))
logo = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(logo)

SIZE = 128
SCALE = logo.SIZE / SIZE  # from a pixel here to the logo's coordinates

INDIGO = ((0x6D, 0x74, 0xF5), (0x32, 0x2C, 0xA8))
AMBER_RED = ((0xF5, 0x8A, 0x2C), (0xC2, 0x26, 0x1B))
SLATE = ((0x8A, 0x95, 0xA8), (0x4A, 0x55, 0x68))
LIGHT_GREY = ((0xDD, 0xDF, 0xE3), (0xA9, 0xAD, 0xB5))
WHITE = (255, 255, 255)
MID_GREY = (0x6B, 0x70, 0x7A)
GREEN = (0x1F, 0xB8, 0x5A)

# The dot of the busy picture, lower right, with a white ring around it.
DOT = (800, 800, 190)
RING = 40


def sd_exclamation(x, y):
    bar = logo.sd_round_box(x, y, 452, 250, 572, 640, 60)
    point = logo.sd_circle(x, y, 512, 770, 70)
    return min(bar, point)


def sd_pause(x, y):
    return min(logo.sd_round_box(x, y, 350, 300, 470, 724, 40),
               logo.sd_round_box(x, y, 554, 300, 674, 724, 40))


def sd_cloud_only(x, y):
    gx = (x - logo.GLYPH_CENTRE[0]) / logo.GLYPH_SCALE + logo.GLYPH_CENTRE[0]
    gy = (y - logo.GLYPH_CENTRE[1]) / logo.GLYPH_SCALE + logo.GLYPH_CENTRE[1]
    return logo.sd_cloud(gx, gy) * logo.GLYPH_SCALE


def gradient(colours, x, y):
    top, bottom = colours
    t = logo.clamp((x + y) / (2.0 * logo.SIZE))
    t = t * t * (3 - 2 * t)
    return tuple(a + (b - a) * t for a, b in zip(top, bottom))


def blend(base, colour, amount):
    return tuple(b + (c - b) * amount for b, c in zip(base, colour))


def render(colours, glyph, glyph_colour, dot=False):
    lo, hi = logo.BADGE_INSET, logo.SIZE - logo.BADGE_INSET
    rows = []
    for j in range(SIZE):
        y = (j + 0.5) * SCALE
        row = bytearray(SIZE * 4)
        for i in range(SIZE):
            x = (i + 0.5) * SCALE
            # Coverage at this picture's pixel size, not the logo's.
            a = logo.coverage(logo.sd_round_box(x, y, lo, lo, hi, hi, logo.BADGE_RADIUS) / SCALE)
            colour = gradient(colours, x, y)
            colour = blend(colour, glyph_colour, logo.coverage(glyph(x, y) / SCALE))
            if dot:
                ring = logo.coverage((logo.sd_circle(x, y, *DOT) - RING) / SCALE)
                colour = blend(colour, WHITE, ring)
                colour = blend(colour, GREEN, logo.coverage(logo.sd_circle(x, y, *DOT) / SCALE))
                a = max(a, ring)
            if a <= 0.0:
                continue
            o = i * 4
            row[o:o + 4] = bytes((*(round(c) for c in colour), round(a * 255)))
        rows.append(bytes(row))
    return rows


PICTURES = {
    "TrayServing.png": (INDIGO, logo.sd_glyph, WHITE, False),
    "TrayBusy.png": (INDIGO, logo.sd_glyph, WHITE, True),
    "TrayProblem.png": (AMBER_RED, sd_exclamation, WHITE, False),
    "TrayPaused.png": (SLATE, sd_pause, WHITE, False),
    "TraySignedOut.png": (LIGHT_GREY, sd_cloud_only, MID_GREY, False),
}


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    for name, (colours, glyph, glyph_colour, dot) in PICTURES.items():
        rows = render(colours, glyph, glyph_colour, dot)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(png(rows))


def png(rows):
    """The logo script's PNG writer, at this picture's size."""
    saved = logo.SIZE
    logo.SIZE = SIZE
    try:
        return logo.png(rows)
    finally:
        logo.SIZE = saved


if __name__ == "__main__":
    main()
