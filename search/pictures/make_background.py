#!/usr/bin/env python3
"""Writes the result grid's background picture: a pale paper tone with faint diagonal lines,
light enough that black text reads on it and the pale yellow rows stand out."""
import pathlib, struct, zlib

W, H = 240, 160


def pixel(x, y):
    # A soft vertical fade from white to a faint blue-grey, with thin diagonal hatching.
    t = y / (H - 1)
    r, g, b = 255 - 14 * t, 255 - 10 * t, 255 - 4 * t
    if (x + y) % 24 == 0:
        r, g, b = r - 10, g - 8, b - 3
    return bytes((int(r), int(g), int(b)))


def png(width, height, rows):
    def chunk(kind, data):
        c = kind + data
        return struct.pack('>I', len(data)) + c + struct.pack('>I', zlib.crc32(c) & 0xffffffff)
    raw = b''.join(b'\x00' + row for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


rows = [b''.join(pixel(x, y) for x in range(W)) for y in range(H)]
pathlib.Path(__file__).with_name('grid-background.png').write_bytes(png(W, H, rows))
