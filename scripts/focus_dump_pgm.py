#!/usr/bin/env python3
"""Renders a focus layer dump (ZAN_FOCUS_DUMP=<prefix>) as pictures.

Usage: focus_dump_pgm.py <prefix>

Reads <prefix>.info for the frame size and writes, beside each dumped layer,
<prefix>.<layer>.pgm (binary greymap): byte layers as they are, 16- and
32-bit layers stretched from their smallest to their largest value. The
frame copies (.rgb, .under) become binary pixmaps (.ppm).
"""
import os
import struct
import sys

BYTE_LAYERS = ["layers", "blur", "face", "model", "lift", "back", "ao", "glow"]
WIDE_LAYERS = {"wx": "h", "wz": "h", "y": "i", "xz": "i", "bxz": "i", "by": "i"}
COLOUR_LAYERS = ["rgb", "under"]


def frame_size(prefix):
    with open(prefix + ".info") as info:
        fields = info.readline().split()
    values = dict(zip(fields[0::2], fields[1::2]))
    return int(values["w"]), int(values["h"])


def write_picture(path, magic, width, height, payload):
    with open(path, "wb") as out:
        out.write(b"%s\n%d %d\n255\n" % (magic, width, height))
        out.write(payload)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    prefix = sys.argv[1]
    width, height = frame_size(prefix)
    pixels = width * height
    written = 0
    for name in BYTE_LAYERS + list(WIDE_LAYERS) + COLOUR_LAYERS:
        path = prefix + "." + name
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            data = f.read()
        if name in COLOUR_LAYERS:
            if len(data) != 3 * pixels:
                continue
            write_picture(path + ".ppm", b"P6", width, height, data)
        elif name in WIDE_LAYERS:
            code = WIDE_LAYERS[name]
            size = struct.calcsize(code)
            if len(data) != size * pixels:
                continue
            values = struct.unpack("<%d%s" % (pixels, code), data)
            low, high = min(values), max(values)
            span = max(high - low, 1)
            write_picture(path + ".pgm", b"P5", width, height, bytes((v - low) * 255 // span for v in values))
        else:
            if len(data) != pixels:
                continue
            write_picture(path + ".pgm", b"P5", width, height, data)
        written += 1
    print("focus_dump_pgm: %d pictures from %s" % (written, prefix))
    return 0


if __name__ == "__main__":
    sys.exit(main())
