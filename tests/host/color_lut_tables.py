#!/usr/bin/env python3
"""Writes the LCD colour-correction tables the host must build, worked out
here on their own from the screen models, as raw files of 32768 x 3 bytes
(R, G, B per entry, index r + 32 g + 1024 b).

Usage: color_lut_tables.py OUT_FOLDER

One file per request: lut_<profile>_<gamut>_<strength>.bin for the profiles
0..4, the gamuts 0 (sRGB) and 1 (Display P3) and the strengths -1, 0, 0.5, 1
and 5; then a file "stamp".
"""
import math
import os
import sys

D65 = (0.3127, 0.329)
REFLECTIVE = [(0.4925, 0.31), (0.315, 0.4825), (0.1625, 0.1925)]
# profile: (primaries, default strength or None when the gamma is fixed, black level, luminance)
SCREENS = {
    1: (REFLECTIVE, 0.7, 0.055, 0.91),
    2: (REFLECTIVE, 0.15, 0.03, 0.91),
    3: ([(0.6191, 0.3454), (0.3269, 0.6003), (0.1436, 0.0893)], None, 0.002, 0.935),
}
TARGETS = {
    0: [(0.64, 0.33), (0.30, 0.60), (0.15, 0.06)],
    1: [(0.68, 0.32), (0.265, 0.69), (0.15, 0.06)],
}
STRENGTHS = [("-1", -1.0), ("0", 0.0), ("0.5", 0.5), ("1", 1.0), ("5", 5.0)]


def inverse(m):
    """3x3 inverse by cofactors over the determinant."""
    a, b, c = m[0]
    d, e, f = m[1]
    g, h, i = m[2]
    co = [[e * i - f * h, f * g - d * i, d * h - e * g],
          [c * h - b * i, a * i - c * g, b * g - a * h],
          [b * f - c * e, c * d - a * f, a * e - b * d]]
    det = a * co[0][0] + b * co[0][1] + c * co[0][2]
    r = 1.0 / det
    # The inverse is the transposed cofactor matrix over the determinant.
    return [[co[col][row] * r for col in range(3)] for row in range(3)]


def to_xyz(primaries, white):
    p = [[x / y for (x, y) in primaries],
         [1.0, 1.0, 1.0],
         [(1.0 - x - y) / y for (x, y) in primaries]]
    w = [white[0] / white[1], 1.0, (1.0 - white[0] - white[1]) / white[1]]
    pi = inverse(p)
    s = [pi[k][0] * w[0] + pi[k][1] * w[1] + pi[k][2] * w[2] for k in range(3)]
    return [[p[row][col] * s[col] for col in range(3)] for row in range(3)]


def matmul(a, b):
    return [[a[i][0] * b[0][k] + a[i][1] * b[1][k] + a[i][2] * b[2][k] for k in range(3)] for i in range(3)]


def byte(v):
    if v < 0.0:
        return 0
    return int(255.0 * min(v, 1.0) + 0.5)


def channels():
    for i in range(32768):
        yield i & 31, (i >> 5) & 31, i >> 10


def raw_table():
    out = bytearray()
    for r, g, b in channels():
        for v in (r, g, b):
            out.append((v << 3) | (v >> 2))
    return out


def classic_table():
    out = bytearray()
    k = 255.0 / 280.0
    e = 1.0 / 2.2
    for r, g, b in channels():
        lr, lg, lb = (r / 31.0) ** 4.0, (g / 31.0) ** 4.0, (b / 31.0) ** 4.0
        rr = ((0.0 * lb + 50.0 * lg + 255.0 * lr) / 255.0) ** e
        gg = ((30.0 * lb + 230.0 * lg + 10.0 * lr) / 255.0) ** e
        bb = ((220.0 * lb + 10.0 * lg + 50.0 * lr) / 255.0) ** e
        out += bytes([byte(rr * k), byte(gg * k), byte(bb * k)])
    return out


def screen_table(profile, gamut, strength):
    primaries, default, black, luminance = SCREENS[profile]
    if default is None:
        gamma = 2.2
    else:
        s = default if strength < 0.0 else min(strength, 1.0)
        gamma = 2.2 + 1.6 * s
    m = matmul(inverse(to_xyz(TARGETS[gamut], D65)), to_xyz(primaries, D65))
    out = bytearray()
    for r, g, b in channels():
        lin = [min(1.0, math.pow(c / 31.0, gamma) * luminance) for c in (r, g, b)]
        for row in m:
            v = row[0] * lin[0] + row[1] * lin[1] + row[2] * lin[2]
            v = min(max(v, 0.0), 1.0)
            v = v * (1.0 - black) + black
            v = 12.92 * v if v <= 0.0031308 else 1.055 * math.pow(v, 1.0 / 2.4) - 0.055
            out.append(byte(v))
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    raw = raw_table()
    classic = classic_table()
    for gamut in (0, 1):
        for name, strength in STRENGTHS:
            for profile in range(5):
                if profile == 0:
                    table = raw
                elif profile == 4:
                    table = classic
                else:
                    table = screen_table(profile, gamut, strength)
                with open(os.path.join(folder, "lut_%d_%d_%s.bin" % (profile, gamut, name)), "wb") as f:
                    f.write(table)
    with open(os.path.join(folder, "stamp"), "w") as f:
        f.write("done\n")


if __name__ == "__main__":
    main()
