#!/usr/bin/env python3
"""Draws the program icon, a cartridge with a start arrow on its label, on a 32 x 32 grid, and
writes it as a 32 x 32 PNG with a 16-colour palette (index 0 transparent), as a PNG of another
size (RGBA, each pixel the average of the grid's area it covers), or as a scalable SVG of the
same squares.

    tools/makeicon.py data/tovix-loader.png
    tools/makeicon.py --size 64 data/icons/tovix-loader-64.png
    tools/makeicon.py data/icons/tovix-loader.svg
"""

import sys

import pngfile

SIZE = 32

PALETTE = [
    (0, 0, 0),  # 0 transparent
    (24, 26, 32),  # 1 outline
    (58, 62, 74),  # 2 shell
    (88, 94, 110),  # 3 shell highlight
    (40, 43, 52),  # 4 shell shadow
    (236, 232, 220),  # 5 label
    (200, 40, 48),  # 6 label band
    (40, 170, 80),  # 7 arrow
    (24, 110, 52),  # 8 arrow edge
    (212, 170, 60),  # 9 contacts
    (150, 112, 30),  # 10 contacts shadow
    (255, 255, 255),  # 11 shine
    (180, 176, 166),  # 12 label shadow
    (0, 0, 0),
    (0, 0, 0),
    (0, 0, 0),
]


def draw():
    pixels = [[0] * SIZE for _ in range(SIZE)]

    def fill(left, top, right, bottom, colour):
        for y in range(top, bottom + 1):
            for x in range(left, right + 1):
                pixels[y][x] = colour

    # Shell with cut corners and a grip notch at the top.
    fill(4, 2, 27, 29, 1)
    for x, y in ((4, 2), (27, 2), (4, 29), (27, 29)):
        pixels[y][x] = 0
    fill(5, 3, 26, 28, 2)
    fill(5, 3, 26, 3, 3)
    fill(5, 3, 5, 28, 3)
    fill(26, 4, 26, 28, 4)
    fill(13, 2, 18, 3, 1)
    fill(14, 2, 17, 2, 0)

    # Label with its band and the start arrow.
    fill(8, 6, 23, 20, 12)
    fill(8, 6, 22, 19, 5)
    fill(8, 6, 22, 8, 6)
    for row in range(9):
        y = 10 + row
        reach = 4 - abs(row - 4)
        fill(12, y, 12 + 2 * reach, y, 7)
        pixels[y][12 + 2 * reach] = 8
    fill(12, 10, 12, 18, 8)
    pixels[7][21] = 11

    # Edge connector.
    fill(7, 23, 24, 28, 4)
    for x in range(8, 24, 2):
        fill(x, 24, x, 28, 9)
        pixels[28][x] = 10
    return pixels


def png(pixels):
    rows = b""
    for row in pixels:
        packed = bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2))
        rows += b"\x00" + packed
    palette = b"".join(bytes(colour) for colour in PALETTE)
    transparency = b"\x00" + b"\xff" * (len(PALETTE) - 1)
    return pngfile.png(SIZE, SIZE, 4, 3, rows, [(b"PLTE", palette), (b"tRNS", transparency)])


def scaledpng(pixels, size):
    """An 8-bit RGBA PNG of `size` pixels a side; each pixel averages 8 x 8 points of the grid,
    colours weighted by their opacity (one point where the pixel lies within one square)."""
    samples = 1 if size % SIZE == 0 else 8
    rows = b""
    for y in range(size):
        row = bytearray(b"\x00")
        for x in range(size):
            red = green = blue = alpha = 0
            for sy in range(samples):
                for sx in range(samples):
                    gy = int((y + (sy + 0.5) / samples) * SIZE / size)
                    gx = int((x + (sx + 0.5) / samples) * SIZE / size)
                    index = pixels[gy][gx]
                    if index:
                        r, g, b = PALETTE[index]
                        red, green, blue, alpha = red + r, green + g, blue + b, alpha + 1
            if alpha:
                row += bytes((round(red / alpha), round(green / alpha), round(blue / alpha),
                              round(255 * alpha / (samples * samples))))
            else:
                row += bytes(4)
        rows += bytes(row)
    return pngfile.png(size, size, 8, 6, rows)


def svg(pixels):
    """The grid as SVG squares, one rectangle per run of a colour along a row."""
    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" '
             'viewBox="0 0 %d %d" shape-rendering="crispEdges">' % (SIZE, SIZE)]
    for y, row in enumerate(pixels):
        x = 0
        while x < SIZE:
            end = x
            while end + 1 < SIZE and row[end + 1] == row[x]:
                end += 1
            if row[x]:
                colour = "#%02x%02x%02x" % PALETTE[row[x]]
                lines.append('<rect x="%d" y="%d" width="%d" height="1" fill="%s"/>'
                             % (x, y, end - x + 1, colour))
            x = end + 1
    lines.append("</svg>")
    return ("\n".join(lines) + "\n").encode()


if __name__ == "__main__":
    arguments = sys.argv[1:]
    size = SIZE
    if len(arguments) == 3 and arguments[0] == "--size":
        size = int(arguments[1])
        arguments = arguments[2:]
    if len(arguments) != 1:
        sys.exit("usage: makeicon.py [--size N] OUTPUT.png | makeicon.py OUTPUT.svg")
    output = arguments[0]
    if output.endswith(".svg"):
        data = svg(draw())
    elif size == SIZE:
        data = png(draw())
    else:
        data = scaledpng(draw(), size)
    with open(output, "wb") as file:
        file.write(data)
