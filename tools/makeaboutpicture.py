#!/usr/bin/env python3
"""Draws the launcher's about picture: a cartridge in front of a sunset over a grid floor.

Only the standard library is used, so the picture can be redrawn anywhere:

    tools/makeaboutpicture.py src/windows/aboutpicture.png
"""

import math
import random

import pngfile

WIDTH, HEIGHT = 200, 117
SAMPLES = 4  # per axis; edges are smoothed by averaging SAMPLES x SAMPLES points per pixel
HORIZON = 72.0

SUN_CENTRE = (70.0, 50.0)
SUN_RADIUS = 30.0

# The cartridge, as a rounded rectangle with a label and a row of contacts.
CART_LEFT, CART_TOP, CART_RIGHT, CART_BOTTOM = 128.0, 30.0, 184.0, 104.0
CART_RADIUS = 5.0
LABEL_LEFT, LABEL_TOP, LABEL_RIGHT, LABEL_BOTTOM = 135.0, 38.0, 177.0, 78.0

random.seed(7)
STARS = [(random.uniform(0, WIDTH), random.uniform(0, HORIZON - 20), random.uniform(0.4, 1.0))
         for _ in range(40)]


def mix(a, b, t):
    t = min(max(t, 0.0), 1.0)
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def sky(x, y):
    colour = mix((10, 12, 40), (120, 30, 110), y / HORIZON)
    for sx, sy, brightness in STARS:
        if (x - sx) ** 2 + (y - sy) ** 2 < 0.35:
            colour = mix(colour, (255, 255, 230), brightness)
    return colour


def sun(x, y, colour):
    cx, cy = SUN_CENTRE
    if (x - cx) ** 2 + (y - cy) ** 2 > SUN_RADIUS ** 2 or y > HORIZON:
        return colour
    # Bands cut into the lower half, growing towards the horizon.
    depth = (y - cy) / SUN_RADIUS
    if depth > 0.1:
        band = (y - cy) % 7.0
        if band < 1.0 + depth * 3.0:
            return colour
    return mix((255, 236, 90), (255, 60, 120), (y - (cy - SUN_RADIUS)) / (2 * SUN_RADIUS))


def floor(x, y):
    distance = y - HORIZON + 0.5
    colour = mix((40, 8, 60), (14, 4, 30), distance / (HEIGHT - HORIZON))
    # Lines across the floor get closer together towards the horizon.
    across = math.log(distance) * 3.0
    near_across = abs(across - round(across))
    # Lines running into the distance meet at the horizon's vanishing point.
    along = (x - WIDTH / 2) / distance * 2.0
    near_along = abs(along - round(along))
    glow = max(0.0, 1.0 - near_across * 8.0, 1.0 - near_along * distance / 2.5)
    return mix(colour, (40, 230, 255), glow * min(1.0, distance / 14.0))


def inside_rounded(x, y, left, top, right, bottom, radius):
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and left <= x <= right and top <= y <= bottom


def cartridge(x, y, colour):
    if not inside_rounded(x, y, CART_LEFT, CART_TOP, CART_RIGHT, CART_BOTTOM, CART_RADIUS):
        return colour
    shade = 1.0 - (x - CART_LEFT) / (CART_RIGHT - CART_LEFT) * 0.35
    body = tuple(c * shade for c in (70, 72, 84))
    # Grip ridges along the top edge.
    if y < LABEL_TOP - 2 and (x - CART_LEFT) % 6.0 < 2.0 and x > CART_LEFT + 4 and x < CART_RIGHT - 4:
        return tuple(c * 0.6 for c in body)
    if LABEL_LEFT <= x <= LABEL_RIGHT and LABEL_TOP <= y <= LABEL_BOTTOM:
        return label(x, y)
    # Contacts along the bottom edge.
    if y > CART_BOTTOM - 10 and y < CART_BOTTOM - 2 and (x - CART_LEFT) % 4.0 < 2.0 \
            and CART_LEFT + 8 < x < CART_RIGHT - 8:
        return (214, 176, 70)
    return body


def label(x, y):
    # A small sunset of its own, framed in white.
    if x < LABEL_LEFT + 1.5 or x > LABEL_RIGHT - 1.5 or y < LABEL_TOP + 1.5 or y > LABEL_BOTTOM - 1.5:
        return (240, 240, 245)
    t = (y - LABEL_TOP) / (LABEL_BOTTOM - LABEL_TOP)
    colour = mix((30, 40, 120), (250, 120, 60), t * 1.2)
    cx, cy = (LABEL_LEFT + LABEL_RIGHT) / 2, LABEL_TOP + 26
    if (x - cx) ** 2 + (y - cy) ** 2 < 81 and y < cy:
        colour = (255, 220, 80)
    if y > LABEL_TOP + 28:
        colour = mix((60, 20, 80), (30, 10, 50), (y - LABEL_TOP - 28) / 10)
    return colour


def point(x, y):
    colour = sky(x, y) if y < HORIZON else floor(x, y)
    colour = sun(x, y, colour)
    # The cartridge's shadow on the floor, then the cartridge.
    if inside_rounded(x - 4, y - 3, CART_LEFT, CART_TOP, CART_RIGHT, CART_BOTTOM, CART_RADIUS):
        colour = tuple(c * 0.45 for c in colour)
    return cartridge(x, y, colour)


def render():
    rows = []
    for py in range(HEIGHT):
        row = bytearray([0])  # filter type: none
        for px in range(WIDTH):
            total = [0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = point(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    for i in range(3):
                        total[i] += colour[i]
            row.extend(min(255, max(0, round(c / SAMPLES ** 2))) for c in total)
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    return pngfile.png(WIDTH, HEIGHT, 8, 2, pixels)  # 8-bit RGB


if __name__ == "__main__":
    pngfile.main("makeaboutpicture.py", lambda: png(render()))
