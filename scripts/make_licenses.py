#!/usr/bin/env python3
"""Writes src/desktop/licenses.txt: our notice, then the notice and licence
of every third-party part the programs link or embed, taken from the Debian
packages' copyright files on the build machine. Only bytes 32..126 and line
ends are kept (the licences page draws nothing else)."""
import sys
import unicodedata

PARTS = [
    ("SDL2 (window, input, sound, message boxes)", "/usr/share/doc/libsdl2-2.0-0/copyright"),
    ("stb_image and stb_truetype (pictures, fonts)", "/usr/share/doc/libstb0/copyright"),
    ("rcheevos (achievements)", "/usr/share/doc/librcheevos-dev/copyright"),
    ("libcurl (web requests)", "/usr/share/doc/libcurl4/copyright"),
    ("OpenSSL (libcurl's TLS library)", "/usr/share/doc/libssl3/copyright"),
    ("Roboto (typeface of the setup screen and this page)", "/usr/share/doc/fonts-roboto-unhinted/copyright"),
]
APACHE = "/usr/share/common-licenses/Apache-2.0"

OWN = """Ashgrove Recomp
===============

Ashgrove Recomp runs your own copy of the game on your computer: the
cartridge's code is translated into native code ahead of time, and a runtime
stands in for the console around it. No cartridge image, BIOS image or other
part of the game comes with it; you supply them.

The program uses the libraries and the typeface listed below. Each is used
under its own licence, given here in full as its Debian package states it.

The HD instrument bank
----------------------

This build links and embeds no instrument sound bank. A bank that you add
yourself keeps the licence its authors gave it.
"""


def ascii_only(text):
    out = []
    for ch in text.replace("\t", "    ").replace("\r\n", "\n").replace("\r", "\n"):
        if ch == "\n" or 32 <= ord(ch) < 127:
            out.append(ch)
            continue
        special = {"\u00a9": "(c)", "\u2013": "-", "\u2014": "-", "\u2018": "'", "\u2019": "'",
                   "\u201c": '"', "\u201d": '"', "\u00df": "ss", "\u00e6": "ae", "\u00f8": "o"}
        if ch in special:
            out.append(special[ch])
            continue
        decomposed = unicodedata.normalize("NFKD", ch)
        out.append("".join(c for c in decomposed if 32 <= ord(c) < 127))
    return "".join(out)


def main(path):
    text = OWN
    for title, source in PARTS:
        with open(source, encoding="utf-8", errors="replace") as f:
            body = f.read().rstrip() + "\n"
        text += "\n" + title + "\n" + "-" * len(title) + "\n\n" + body
    with open(APACHE, encoding="utf-8") as f:
        apache = f.read().rstrip() + "\n"
    heading = "Apache License 2.0 (named above by OpenSSL, Roboto and parts of SDL2)"
    text += "\n" + heading + "\n" + "-" * len(heading) + "\n\n" + apache
    with open(path, "w", encoding="ascii", newline="\n") as f:
        f.write(ascii_only(text))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "src/desktop/licenses.txt")
