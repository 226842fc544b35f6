#!/usr/bin/env python3
"""Builds src/machine/font_data.cpp: the code page 437 glyphs of the display
in 8 x 8 (320 x 200 mode), 8 x 14 (640 x 350 mode) and 8 x 16 (text mode).

The glyphs come from the VGA console fonts of Debian's console-setup-linux
package (/usr/share/consolefonts/*-VGA8/14/16.psf.gz). Each code is looked up
through Unicode in the fonts' own Unicode tables. Some of those fonts draw a
missing character with a look-alike (a single-line corner for a double-line
one, an arrow for a triangle); a glyph that a font shares between two
different code page 437 characters is therefore never taken from that font.
What no font has is filled in: 8 x 14 glyphs are cut from the 8 x 16 ones
(dropping blank rows), and the few 8 x 8 glyphs left are drawn below.

Usage: tools/make_fonts.py [--fonts-dir DIR] [--output FILE]
Needs console-setup-linux installed (apt-get install console-setup-linux), or
its files unpacked (apt-get download console-setup-linux; dpkg-deb -x ...)
with --fonts-dir pointing at their usr/share/consolefonts.
"""

import argparse
import collections
import gzip
import os
import struct
import sys

PACKAGE = "console-setup-linux 1.221 (Debian)"
LICENCE = [
    "public domain: the package's copyright file states \"All console fonts",
    "are public domain by nature\". The 8x16 design descends from u_vga16.bdf,",
    "Copyright 2000, 2001 Dmitry Bolkhovityanov, MIT/X11-style licence.",
]

# Code page 437 as Unicode. 0 is a blank; 1..31 and 127 are the graphic
# symbols the display shows for those codes.
CP437_LOW = "\u0020☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼"


def cp437_unicode():
    table = []
    for code in range(256):
        if code < 32:
            table.append(CP437_LOW[code])
        elif code == 127:
            table.append("⌂")
        else:
            table.append(bytes([code]).decode("cp437"))
    return table


# Other Unicode characters that stand for the same code page 437 glyph.
ALIASES = {"►": "▶", "◄": "◀"}

# Fonts by size, in order of preference. Within a size they share one design
# (checked: the glyphs they have in common are identical), so mixing them
# keeps the look even.
SOURCES = {
    8: ["FullCyrSlav-VGA8", "FullGreek-VGA8", "Uni2-VGA8", "Uni1-VGA8", "Lat15-VGA8"],
    14: ["FullGreek-VGA14", "Greek-VGA14"],
    16: ["FullGreek-VGA16", "FullCyrSlav-VGA16", "Uni2-VGA16", "Uni1-VGA16", "Lat15-VGA16"],
}

# 8 x 8 glyphs drawn for this game in the style of the others (seven
# columns, the eighth left as the gap): those none of the 8 x 8 fonts has, and
# the Greek letters, which the Unicode tables of those fonts point at other
# glyphs (pi at three bars, Theta at a box corner).
DRAWN_8X8 = {
    "π": ["........", "#######.", ".##.##..", ".##.##..", ".##.##..", ".##.##..", ".##.##..", "........"],
    "Σ": ["#######.", "##...##.", ".##.....", "..##....", ".##.....", "##...##.", "#######.", "........"],
    "σ": ["........", "........", ".######.", "##.##...", "##.##...", "##.##...", ".###....", "........"],
    "τ": ["........", ".###.##.", "##.###..", "...##...", "...##...", "...##...", "...##...", "........"],
    "Φ": ["..###...", "...#....", ".#####..", "##.#.##.", "##.#.##.", ".#####..", "...#....", "..###..."],
    "Θ": ["..###...", ".##.##..", "##...##.", "#######.", "##...##.", ".##.##..", "..###...", "........"],
    "δ": ["..####..", ".##.....", "..##....", ".#####..", "##...##.", "##...##.", ".#####..", "........"],
    "ε": ["..####..", ".##.....", "##......", "#####...", "##......", ".##.....", "..####..", "........"],
    "₧": ["####....", "##.##...", "##.##...", "####.#..", "##..###.", "##...#..", "##...##.", "........"],
    "⌐": ["........", "........", "........", "#######.", "##......", "##......", "........", "........"],
    "α": ["........", "........", ".###.##.", "##.###..", "##..#...", "##.###..", ".###.##.", "........"],
    "Γ": ["#######.", "##...##.", "##......", "##......", "##......", "##......", "##......", "........"],
    "Ω": ["..###...", ".##.##..", "##...##.", "##...##.", ".##.##..", ".##.##..", "###.###.", "........"],
    "∞": ["........", "........", ".##.##..", "##.#.##.", "##.#.##.", ".##.##..", "........", "........"],
    "φ": ["........", ".....##.", ".#####..", "##..###.", "##.#.##.", "###..##.", ".#####..", "##......"],
    "∩": ["........", ".#####..", "##...##.", "##...##.", "##...##.", "##...##.", "##...##.", "........"],
    "≡": ["........", "#######.", "........", "#######.", "........", "#######.", "........", "........"],
}


# 8 x 14 glyphs taken from the 8 x 16 ones although the 14-row fonts have a
# glyph: their tables point these at other glyphs (a ligature for one
# quarter, a copyright sign for superscript n, a raised dot for the middle dot).
CUT_FROM_16 = "¼ⁿ·"


def read_psf(path):
    """Returns (height, glyphs, unicode -> glyph index) of a PSF1 or PSF2 font."""
    with gzip.open(path) if path.endswith(".gz") else open(path, "rb") as f:
        data = f.read()
    unicode_map = {}
    if data[:2] == b"\x36\x04":
        mode, height = data[2], data[3]
        count = 512 if mode & 1 else 256
        glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
        pos = 4 + count * height
        if mode & 2:
            for index in range(count):
                in_sequence = False
                while True:
                    (value,) = struct.unpack_from("<H", data, pos)
                    pos += 2
                    if value == 0xFFFF:
                        break
                    if value == 0xFFFE:
                        in_sequence = True  # combining sequences follow; not needed here
                    elif not in_sequence:
                        unicode_map.setdefault(chr(value), index)
        return height, glyphs, unicode_map
    magic, _version, header, flags, count, size, height, width = struct.unpack_from("<8I", data, 0)
    if magic != 0x864AB572 or width != 8:
        raise SystemExit(f"{path}: not an 8-pixel-wide PSF font")
    glyphs = [data[header + i * size:header + (i + 1) * size] for i in range(count)]
    pos = header + count * size
    if flags & 1:
        for index in range(count):
            end = data.index(b"\xff", pos)
            singles = data[pos:end].split(b"\xfe")[0].decode("utf-8")
            pos = end + 1
            for ch in singles:
                unicode_map.setdefault(ch, index)
    return height, glyphs, unicode_map


def glyph_from_font(font, ch, table):
    """The glyph a font has for `ch`, unless the font uses it for another code
    page 437 character too (then it is only a look-alike)."""
    _height, glyphs, unicode_map = font
    for candidate in [ch] + ([ALIASES[ch]] if ch in ALIASES else []):
        if candidate not in unicode_map:
            continue
        glyph = glyphs[unicode_map[candidate]]
        if ch in " \u00a0":
            return glyph
        shared = [other for other in table
                  if other not in (ch, " ", "\u00a0") and other in unicode_map
                  and glyphs[unicode_map[other]] == glyph]
        if not shared:
            return glyph
    return None


def cut_to_14(glyph16):
    """Drops two blank rows of a 16-row glyph (one above and one below where
    possible); lines running through the whole cell lose their end rows."""
    rows = list(glyph16)
    for start in (1, 0, 2):
        dropped = rows[:start] + rows[start + 14:]
        if all(r == 0 for r in dropped):
            return bytes(rows[start:start + 14])
    return bytes(rows[1:15])


def build(fonts_dir):
    table = cp437_unicode()
    result = {}
    origin = collections.Counter()
    for size in (16, 8, 14):  # 14 falls back on 16
        fonts = [(name, read_psf(os.path.join(fonts_dir, name + ".psf.gz"))) for name in SOURCES[size]]
        for name, font in fonts:
            if font[0] != size:
                raise SystemExit(f"{name}: {font[0]} rows, expected {size}")
        glyphs = []
        for code, ch in enumerate(table):
            glyph = None
            if size == 8 and ch in DRAWN_8X8:
                glyph = bytes(int(r.replace(".", "0").replace("#", "1"), 2) for r in DRAWN_8X8[ch])
                origin["drawn"] += 1
            elif size == 14 and ch in CUT_FROM_16:
                glyph = cut_to_14(result[16][code])
                origin["cut from 8x16"] += 1
            for name, font in fonts if glyph is None else []:
                glyph = glyph_from_font(font, ch, table)
                if glyph is not None:
                    origin[name] += 1
                    break
            if glyph is None and size == 14:
                glyph = cut_to_14(result[16][code])
                origin["cut from 8x16"] += 1
            if glyph is None:
                raise SystemExit(f"no {size}-row glyph for code {code} ({ch!r})")
            glyphs.append(glyph)
        result[size] = glyphs
    return table, result, origin


def write_cpp(path, table, glyphs, origin):
    out = []
    out.append("// Code page 437 glyphs in 8 x 8, 8 x 14 and 8 x 16, one byte per row, the")
    out.append("// leftmost pixel in the top bit. Generated by tools/make_fonts.py; do not edit.")
    out.append("//")
    out.append("// Source: the VGA console fonts (*-VGA8, *-VGA14, *-VGA16 .psf.gz) of")
    out.append(f"// {PACKAGE}. Licence:")
    out.extend("//   " + line for line in LICENCE)
    out.append("// Glyphs by source:")
    out.extend(f"//   {name}: {count}" for name, count in sorted(origin.items()))
    out.append('#include "machine/font_data.h"')
    out.append("")
    out.append("namespace zorax::font {")
    out.append("")
    out.append("// clang-format off")
    for size in (8, 14, 16):
        out.append(f"const std::uint8_t kGlyphs8x{size}[256][{size}] = {{")
        for code, glyph in enumerate(glyphs[size]):
            row = ", ".join(f"0x{b:02X}" for b in glyph)
            out.append(f"    {{{row}}},  // {code}")
        out.append("};")
        out.append("")
    out.append("const char32_t kCp437Unicode[256] = {")
    for start in range(0, 256, 8):
        out.append("    " + " ".join(f"0x{ord(ch):04X}," for ch in table[start:start + 8]))
    out.append("};")
    out.append("// clang-format on")
    out.append("")
    out.append("}  // namespace zorax::font")
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fonts-dir", default="/usr/share/consolefonts")
    parser.add_argument("--output", default=os.path.join(here, "..", "src", "platform", "font_data.cpp"))
    args = parser.parse_args()
    table, glyphs, origin = build(args.fonts_dir)
    write_cpp(args.output, table, glyphs, origin)
    print(f"wrote {args.output}: " + ", ".join(f"{k} {v}" for k, v in sorted(origin.items())))


if __name__ == "__main__":
    sys.exit(main())
