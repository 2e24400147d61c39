#!/usr/bin/env python3
"""Draws the picture along the left edge of the server selection dialog (bitmap 129).

A dusk landscape: starry sky with a crescent moon, two mountain ridges, a lake that mirrors
the sky, and a band of pines. 144 x 350 pixels, 8 bits per pixel with a 256-entry colour
table, uncompressed, bottom-up rows. Standard library only; the output is the same on every
run, so the checked-in file can be regenerated and compared.

Usage: make-bitmap.py [output]   (default: src/ui/ServerArt.bmp beside this script's repo)
"""
import math
import os
import random
import struct
import sys

WIDTH, HEIGHT = 144, 350
HORIZON = 205      # where the far ridge meets the lake
LAKE_END = 268     # where the far shore of pines begins


def lerp(a, b, t):
    return tuple(round(a[i] + (b[i] - a[i]) * t) for i in range(3))


def ramp(stops, count):
    """count colours spread over the (position, colour) stops."""
    colours = []
    for n in range(count):
        t = n / (count - 1)
        for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
            if p0 <= t <= p1:
                colours.append(lerp(c0, c1, (t - p0) / (p1 - p0)))
                break
    return colours


# Colour table, in bands: each band is a ramp that one part of the picture draws from.
SKY = ramp([(0.0, (10, 14, 44)), (0.55, (58, 40, 96)), (0.85, (170, 84, 96)), (1.0, (236, 150, 88))], 96)
FAR_RIDGE = ramp([(0.0, (74, 56, 110)), (1.0, (38, 30, 70))], 32)
NEAR_RIDGE = ramp([(0.0, (40, 30, 62)), (1.0, (16, 14, 32))], 32)
WATER = ramp([(0.0, (200, 110, 90)), (0.4, (90, 56, 100)), (1.0, (20, 22, 50))], 32)
PINES = ramp([(0.0, (20, 34, 36)), (1.0, (4, 8, 10))], 32)
MOON = ramp([(0.0, (150, 140, 120)), (1.0, (252, 246, 220))], 16)
STARS = ramp([(0.0, (120, 120, 150)), (1.0, (255, 255, 255))], 16)
PALETTE = SKY + FAR_RIDGE + NEAR_RIDGE + WATER + PINES + MOON + STARS
assert len(PALETTE) == 256

BASE = {}
offset = 0
for name, band in [("sky", SKY), ("far", FAR_RIDGE), ("near", NEAR_RIDGE), ("water", WATER),
                   ("pines", PINES), ("moon", MOON), ("stars", STARS)]:
    BASE[name] = (offset, len(band))
    offset += len(band)


def shade(band, t):
    start, count = BASE[band]
    t = min(max(t, 0.0), 1.0)
    return start + min(count - 1, int(t * count))


# 4 x 4 ordered dither, so the gradients do not band.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def dithered(band, t, x, y):
    count = BASE[band][1]
    return shade(band, t + (BAYER[y % 4][x % 4] / 16.0 - 0.5) / count)


def ridge(x, base, waves):
    return base - sum(a * math.sin(x * f + p) for a, f, p in waves)


def sky_index(x, y):
    return dithered("sky", y / HORIZON, x, y)


def draw():
    rng = random.Random(129)
    pixels = [[0] * WIDTH for _ in range(HEIGHT)]
    stars = {(rng.randrange(WIDTH), rng.randrange(150)): rng.random() for _ in range(70)}
    moon_x, moon_y, moon_r = 104, 52, 15

    for y in range(HEIGHT):
        for x in range(WIDTH):
            far = ridge(x, HORIZON - 18, [(14, 0.045, 0.3), (6, 0.13, 1.7), (2, 0.41, 0.2)])
            near = ridge(x, HORIZON + 4, [(20, 0.028, 2.1), (7, 0.09, 0.4), (2.5, 0.33, 1.1)])
            if y < HORIZON:
                colour = sky_index(x, y)
                if (x, y) in stars:
                    colour = shade("stars", stars[(x, y)] * (1 - y / 160))
                d = math.hypot(x - moon_x, y - moon_y)
                lit = math.hypot(x - moon_x - 7, y - moon_y + 4)
                if d < moon_r and lit > moon_r - 2:
                    colour = shade("moon", 1 - d / (moon_r * 1.6))
                if y >= far:
                    colour = dithered("far", (y - far) / 40, x, y)
                if y >= near:
                    colour = dithered("near", (y - near) / 30, x, y)
            elif y < LAKE_END:
                # The lake mirrors the sky above the horizon, rippled and darker with depth.
                depth = (y - HORIZON) / (LAKE_END - HORIZON)
                ripple = int(2 * math.sin(y * 0.9 + x * 0.15))
                mirrored = HORIZON - (y - HORIZON) * 3 - ripple
                if 0 <= mirrored < HORIZON and ((y * 7 + x) % 11) == 0:
                    colour = sky_index(x, mirrored)
                else:
                    colour = dithered("water", depth, x, y)
            else:
                colour = dithered("pines", (y - LAKE_END) / (HEIGHT - LAKE_END), x, y)
            pixels[y][x] = colour

    # Pines along the far shore and in front: triangles standing on the shore line.
    for row_base, count, tallest, band_t in [(LAKE_END + 4, 11, 44, 0.25), (HEIGHT - 20, 8, 70, 0.9)]:
        for n in range(count):
            cx = int((n + rng.random() * 0.6) * WIDTH / count)
            height = int(tallest * (0.6 + 0.4 * rng.random()))
            for dy in range(height):
                half = int((dy / height) * height * 0.28) + 1
                if dy % 7 == 6:
                    half = max(1, half - 2)   # the tiers of the branches
                y = row_base - height + dy
                for x in range(cx - half, cx + half + 1):
                    if 0 <= x < WIDTH and 0 <= y < HEIGHT:
                        pixels[y][x] = shade("pines", band_t + (abs(x - cx) / (half + 1)) * 0.1)
    return pixels


def bitmap_bytes(pixels):
    row_size = (WIDTH + 3) // 4 * 4
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    rows = b"".join(bytes(pixels[y]) + b"\0" * (row_size - WIDTH) for y in reversed(range(HEIGHT)))
    data_offset = 14 + 40 + len(table)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(rows), 2835, 2835, 256, 0)
    header = struct.pack("<2sIHHI", b"BM", data_offset + len(rows), 0, 0, data_offset)
    return header + info + table + rows


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "src", "ui", "ServerArt.bmp")
    with open(output, "wb") as f:
        f.write(bitmap_bytes(draw()))


if __name__ == "__main__":
    main()
