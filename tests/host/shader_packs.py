#!/usr/bin/env python3
"""Writes the shader-pack archives the download tests serve, made with
Python's zipfile and, for the damaged ones, patched afterwards.

usage: shader_packs.py OUTDIR
"""
import io
import os
import struct
import sys
import warnings
import zipfile

# The good pack lists one name twice on purpose.
warnings.filterwarnings("ignore", message="Duplicate name")

DEFLATED = zipfile.ZIP_DEFLATED
STORED = zipfile.ZIP_STORED


def build(entries, comment=b""):
    """entries: (name, data or None for a folder entry, method)."""
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0))
            info.compress_type = method
            z.writestr(info, b"" if data is None else data)
        z.comment = comment
    return bytearray(out.getvalue())


def end_record(body):
    at = body.rfind(b"PK\x05\x06")
    count, = struct.unpack_from("<H", body, at + 10)
    directory, = struct.unpack_from("<I", body, at + 16)
    return at, count, directory


def directory_entries(body):
    """Offsets of the central directory entries, in order."""
    _, count, at = end_record(body)
    offsets = []
    for _ in range(count):
        offsets.append(at)
        n, m, k = struct.unpack_from("<HHH", body, at + 28)
        at += 46 + n + m + k
    return offsets


def patch_name(body, placeholder, raw):
    """Replaces a name in both headers by raw bytes of the same length."""
    assert len(placeholder) == len(raw)
    assert body.count(placeholder) == 2
    return bytearray(bytes(body).replace(placeholder, raw))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    packs = {}

    # The good pack: folders with and without entries, stored and deflated
    # presets and sources, a name listed twice, empty components.
    packs["good.zip"] = build([
        ("crt/", None, STORED),
        ("crt/crt-easy.glslp", b"shaders = 1\nshader0 = shaders/crt-easy.glsl\n", DEFLATED),
        ("crt/shaders/crt-easy.glsl", b"// crt\n" * 200, DEFLATED),
        ("README.md", b"A pack of presets.\n", STORED),
        ("handheld/lcd.GLSLP", b"shaders = 0\n", STORED),
        ("empty-folder/", None, STORED),
        ("deep/a/b/c.glslp", b"shaders = 0\n", DEFLATED),
        ("dup.glslp", b"first\n", DEFLATED),
        ("a//b.glslp", b"double slash\n", STORED),
        ("dup.glslp", b"second\n", DEFLATED),
        ("empty.txt", b"", DEFLATED),
    ])

    # Unsafe names beside one that is kept.
    unsafe = build([
        ("/abs.glslp", b"x", STORED),
        ("..\\back.glslp", b"x", STORED),
        ("c:drive.glslp", b"x", STORED),
        ("../escape.glslp", b"x", STORED),
        ("sub/../../escape2.glslp", b"x", STORED),
        ("./dot.glslp", b"x", STORED),
        ("sub/./dot2.glslp", b"x", STORED),
        (".hidden/x.glslp", b"x", STORED),
        ("crt/.git/config", b"x", STORED),
        ("..", b"x", STORED),
        ("bad?.glslp", b"x", STORED),
        ("nul?.glslp", b"x", STORED),
        ("over??.glslp", b"x", STORED),
        ("kept.glslp", b"kept\n", DEFLATED),
    ])
    unsafe = patch_name(unsafe, b"bad?.glslp", b"bad\xff.glslp")
    unsafe = patch_name(unsafe, b"nul?.glslp", b"nul\x00.glslp")
    unsafe = patch_name(unsafe, b"over??.glslp", b"over\xc0\xae.glslp")  # an overlong '.'
    packs["unsafe.zip"] = unsafe

    # The end record behind the longest comment, and behind one byte more.
    packs["comment_65535.zip"] = build([("c.glslp", b"shaders = 0\n", DEFLATED)], comment=b"x" * 65535)
    packs["comment_65536.zip"] = build([("c.glslp", b"shaders = 0\n", DEFLATED)], comment=b"x" * 65535) + b"x"

    packs["empty.zip"] = build([])

    # A deflated entry recorded one byte longer than it decodes, and one
    # byte shorter.
    for name, delta in (("size_more.zip", 1), ("size_less.zip", -1)):
        body = build([("first.glslp", b"ok\n", STORED), ("crt/size.glsl", b"0123456789" * 100, DEFLATED)])
        at = directory_entries(body)[1]
        size, = struct.unpack_from("<I", body, at + 24)
        struct.pack_into("<I", body, at + 24, size + delta)
        packs[name] = body

    # The second directory entry's signature broken.
    body = build([("a.glslp", b"a\n", STORED), ("b.glslp", b"b\n", STORED)])
    struct.pack_into("<I", body, directory_entries(body)[1], 0x12345678)
    packs["damaged_directory.zip"] = body

    # The directory's name running past the end of the body.
    body = build([("a.glslp", b"a\n", STORED)])
    struct.pack_into("<H", body, directory_entries(body)[0] + 28, 0xFFFF)
    packs["long_name.zip"] = body

    # The second entry's local header signature broken.
    body = build([("a.glslp", b"a\n", STORED), ("b.glslp", b"b\n", STORED)])
    local, = struct.unpack_from("<I", body, directory_entries(body)[1] + 42)
    struct.pack_into("<I", body, local, 0)
    packs["damaged_local.zip"] = body

    # An entry whose data would run past the end of the body.
    body = build([("a.glslp", b"a\n", STORED), ("b.glslp", b"b\n", STORED)])
    struct.pack_into("<I", body, directory_entries(body)[1] + 20, len(body))
    packs["cut_entry.zip"] = body

    # The download cut in the middle: the end record is gone.
    body = build([("crt/crt-easy.glslp", b"shaders = 0\n" * 100, DEFLATED)])
    packs["cut_body.zip"] = body[: len(body) // 2]

    # A file where the archive already made a folder of that name.
    packs["cannot_write.zip"] = build([("a.glslp", b"a\n", STORED), ("crt/", None, STORED),
                                       ("crt", b"not a folder\n", STORED)])

    # A compression method neither stored nor deflate.
    packs["method.zip"] = build([("ok.glslp", b"ok\n", STORED),
                                 ("bz.glslp", b"shaders = 0\n" * 50, zipfile.ZIP_BZIP2)])

    # About 1 KiB of deflate recorded as 1 GiB, and 8 MiB of zeros (8 KiB
    # of deflate) recorded as 1 KiB.
    body = build([("big.glsl", bytes(1024 * 1024), DEFLATED)])
    at = directory_entries(body)[0]
    compressed, = struct.unpack_from("<I", body, at + 20)
    assert compressed < 2048, compressed
    struct.pack_into("<I", body, at + 24, 1 << 30)
    packs["claims_1gib.zip"] = body
    body = build([("bomb.glsl", bytes(8 * 1024 * 1024), DEFLATED)])
    struct.pack_into("<I", body, directory_entries(body)[0] + 24, 1024)
    packs["expands.zip"] = body

    for name, body in packs.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(body)
    with open(os.path.join(out, "stamp"), "w") as f:
        f.write("\n".join(sorted(packs)) + "\n")


if __name__ == "__main__":
    main()
