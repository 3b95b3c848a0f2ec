#!/usr/bin/env python3
"""Independent PNG reader for the tests: checks the signature, every chunk
CRC, inflates IDAT with zlib, undoes filter type 0 and compares the pixels
with a raw RGB24 file. Usage: png_check.py file.png expected.rgb W H"""
import struct
import sys
import zlib

png, raw, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(png, "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n", "signature"
pos, idat, ihdr, types = 8, b"", None, []
while pos < len(data):
    (length,) = struct.unpack(">I", data[pos:pos + 4])
    ctype = data[pos + 4:pos + 8]
    body = data[pos + 8:pos + 8 + length]
    (crc,) = struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])
    assert zlib.crc32(ctype + body) & 0xFFFFFFFF == crc, "crc of %r" % ctype
    types.append(ctype)
    if ctype == b"IHDR":
        ihdr = struct.unpack(">IIBBBBB", body)
    elif ctype == b"IDAT":
        idat += body
    pos += 12 + length
assert types[0] == b"IHDR" and types[-1] == b"IEND", types
assert ihdr == (w, h, 8, 2, 0, 0, 0), ihdr
flat = zlib.decompress(idat)
row = w * 3
assert len(flat) == h * (row + 1), len(flat)
pixels = b"".join(flat[y * (row + 1) + 1:(y + 1) * (row + 1)] for y in range(h))
assert all(flat[y * (row + 1)] == 0 for y in range(h)), "filter bytes"
assert pixels == open(raw, "rb").read(), "pixels differ"
print("ok")
