#!/usr/bin/env python3
"""Writes a few valid dataset files (format in access/DATASET_FILE_FORMAT.txt) as a fuzz corpus."""
import os
import struct
import sys
import zlib


def s(text):
    b = text.encode('utf-8') if isinstance(text, str) else text
    return struct.pack('<I', len(b)) + b


def dataset(fields, indexes, rows, minor=0):
    body = struct.pack('<I', len(fields))
    for name, kind, size in fields:
        body += s(name) + struct.pack('<BI', kind, size)
    body += struct.pack('<I', len(indexes))
    for name, cols, desc in indexes:
        body += s(name) + struct.pack('<I', len(cols)) + b''.join(map(s, cols))
        body += struct.pack('<I', len(desc)) + b''.join(map(s, desc))
    body += struct.pack('<I', len(rows))
    for row in rows:
        flags = bytearray((len(fields) + 7) // 8)
        values = b''
        for i, (value, (_, kind, _)) in enumerate(zip(row, fields)):
            if value is None:
                flags[i // 8] |= 1 << (i % 8)
            elif kind == 1:
                values += s(value)
            elif kind == 2:
                values += struct.pack('<i', value)
            else:
                values += struct.pack('<d', value)
        body += bytes(flags) + values
    head = b'\x89PMD\r\n\x1a\n' + struct.pack('<HHQ', 1, minor, 20 + len(body) + 4)
    data = head + body
    return data + struct.pack('<I', zlib.crc32(data) & 0xFFFFFFFF)


def main(out):
    os.makedirs(out, exist_ok=True)
    seeds = {
        'units': dataset([('UNIT_ID', 1, 10), ('UNITNAME', 1, 10), ('QTY', 3, 0), ('N', 2, 0)],
                         [('ByName', ['UNITNAME', 'UNIT_ID'], ['UNIT_ID']), ('ByQty', ['QTY'], [])],
                         [['U1', '箱', 1.5, 3], ['U2', '', None, -1], [None, None, -0.0, None],
                          ['十卅', 'x', 1e300, 2147483647]]),
        'empty': dataset([('A', 2, 0)], [], []),
        'wide': dataset([('F%d' % i, 2, 0) for i in range(20)], [], [[None] * 20, list(range(20))]),
        'minor': dataset([('A', 1, 3)], [], [['abc']], minor=1) + b'',
        'b': dataset([('B', 3, 0), ('A', 1, 4)], [('I', ['A'], ['A'])], [[2.0, 'a'], [1.0, 'b']]),
    }
    for name, data in seeds.items():
        with open(os.path.join(out, name + '.cds'), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main(sys.argv[1] if len(sys.argv) > 1 else 'corpus')
