#!/usr/bin/env python3
"""Writes the speed button's default glyphs: enabled and disabled image side by side, 13 px high."""
import struct, zlib, pathlib

COLORS = {'n': (0x1f, 0x3c, 0x88), 'g': (0x1e, 0x7a, 0x2a), 'r': (0xb8, 0x1f, 0x1f),
          'y': (0xd9, 0x9a, 0x1a), 'w': (0xe9, 0xcf, 0x9a), 'k': (0x30, 0x30, 0x30)}
GREY, LIGHT_GREY = (0x9c, 0x9c, 0x9c), (0xc8, 0xc8, 0xc8)

GLYPHS = {
    'FIRST': """
..............|..............|...nn......n..|...nn.....nn..|...nn....nnn..|...nn...nnnn..|...nn..nnnnn..
...nn...nnnn..|...nn....nnn..|...nn.....nn..|...nn......n..|..............|..............""",
    'PRIOR': """
..........|..........|......n...|.....nn...|....nnn...|...nnnn...|..nnnnn...|...nnnn...|....nnn...
.....nn...|......n...|..........|..........""",
    'INSERT': """
..............|..............|..............|......nn......|......nn......|......nn......|...nnnnnnnn...
...nnnnnnnn...|......nn......|......nn......|......nn......|..............|..............""",
    'DELETE': """
..............|..............|..............|..............|..............|..............|...nnnnnnnn...
...nnnnnnnn...|..............|..............|..............|..............|..............""",
    'EDIT': """
..............|..........k...|.........kyk..|........kyyyk.|.......kyyyk..|......kyyyk...|.....kyyyk....
....kyyyk.....|...kwyyk......|...kwwk.......|...kkk........|...k..........|..............""",
    'POST': """
..............|..............|...........gg.|..........ggg.|.........ggg..|.g......ggg...|.gg....ggg....
.ggg..ggg.....|..gggggg......|...gggg.......|....gg........|..............|..............""",
    'CANCEL': """
..............|..............|..rr......rr..|..rrr....rrr..|...rrr..rrr...|....rrrrrr....|.....rrrr.....
....rrrrrr....|...rrr..rrr...|..rrr....rrr..|..rr......rr..|..............|..............""",
    'REFRESH': """
..............|.....nnnn.....|....nnnnnn....|...nn....nn...|..nn....nnnnnn|..nn.....nnnn.|..nn......nn..
..nn..........|..nn..........|...nn.........|....nnnnn.....|.....nnnn.....|..............""",
}


def rows(name):
    return GLYPHS[name].strip().replace('\n', '|').split('|')


def mirrored(name):
    return [r[::-1] for r in rows(name)]


def png(path, pixels):
    h, w = len(pixels), len(pixels[0])
    raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in pixels)
    chunk = lambda t, d: struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
    path.write_bytes(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
                     + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


def write(name, art):
    assert len(art) == 13 and len({len(r) for r in art}) == 1, name
    def px(c, disabled):
        if c == '.':
            return (0, 0, 0, 0)
        rgb = (LIGHT_GREY if c == 'w' else GREY) if disabled else COLORS[c]
        return rgb + (255,)
    pixels = [[px(c, False) for c in r] + [px(c, True) for c in r] for r in art]
    png(pathlib.Path(__file__).with_name(f'DBN_{name}.png'), pixels)


for n in GLYPHS:
    write(n, rows(n))
write('LAST', mirrored('FIRST'))
write('NEXT', mirrored('PRIOR'))
