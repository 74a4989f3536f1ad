"""PNG files written with the standard library alone, for the picture tools."""

import struct
import sys
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, depth, colourtype, rows, before_data=()):
    """A whole PNG file: `rows` are the filtered scan lines, `before_data` (kind, data) chunks that
    go between the header and the image data, such as a palette."""
    header = struct.pack(">IIBBBBB", width, height, depth, colourtype, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            b"".join(chunk(kind, data) for kind, data in before_data) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main(name, draw):
    """Writes the PNG file that `draw` returns to the path given on the command line."""
    if len(sys.argv) != 2:
        sys.exit("usage: " + name + " OUTPUT.png")
    with open(sys.argv[1], "wb") as output:
        output.write(draw())
