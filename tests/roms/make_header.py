#!/usr/bin/env python3
"""Write a valid cartridge header into a raw program image.

The entry word is an ARM branch to 0x080000C0; the logo area gets our own
filler pattern (not mostly 0x00 or 0xFF); the title, game code and maker
code are written; 0x96 goes to 0xB2 and the complement to 0xBD."""
import argparse
import sys


def filler(i):
    return (i * 37 + 11) & 0xFF or 0x5A


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("raw")
    ap.add_argument("out")
    ap.add_argument("--title", required=True)
    ap.add_argument("--code", default="ATST")
    ap.add_argument("--maker", default="01")
    a = ap.parse_args()
    data = bytearray(open(a.raw, "rb").read())
    if len(data) < 0xC0:
        sys.exit("make_header: image shorter than the header")
    data[0:4] = (0xEA000000 | ((0xC0 - 8) >> 2)).to_bytes(4, "little")
    for i in range(0x04, 0xA0):
        data[i] = filler(i)
    title = a.title.upper().encode("ascii")[:12].ljust(12, b"\0")
    data[0xA0:0xAC] = title
    data[0xAC:0xB0] = a.code.encode("ascii")[:4].ljust(4, b"\0")
    data[0xB0:0xB2] = a.maker.encode("ascii")[:2].ljust(2, b"0")
    data[0xB2] = 0x96
    data[0xB3] = 0
    data[0xB4:0xBD] = bytes(9)
    data[0xBD] = (-(sum(data[0xA0:0xBD]) + 0x19)) & 0xFF
    data[0xBE:0xC0] = bytes(2)
    while len(data) % 4:
        data.append(0)
    open(a.out, "wb").write(data)


if __name__ == "__main__":
    main()
