#!/usr/bin/env python3
"""Writes the console's code page 437 shapes as C++ tables, once; the tables are committed.

  glyphgen.py [--check] CONSOLEFONTS_DIR

glyphs_drawn.cpp: the 8x8 shapes drawn here (below) for the codes outside ASCII 32..126 that no
rule computes; the accented letters are the console's own ASCII letters (glyphs.cpp) under accents
drawn here. glyphs_text.cpp: the 8x16 text-mode font, from Terminus Font's 16-row console fonts
(Debian's console-setup-linux: Uni2-, Uni3- and FullCyrSlav-Terminus16.psf.gz), with the two
shapes those lack drawn here. The line, block and shade characters of both sizes are computed
from rules in glyphs.cpp and are not written here. glyphs.cpp and both tables are in the
directory GLYPHS names (below). The terminal's cells show each code as the Unicode character in
UNICODE_HEADER, written here too. --check writes nothing: it says which committed files differ
from what would be written, and exits with 77 (skipped) where the fonts are not installed.
"""
import gzip
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The directory of the console's glyphs, from ROOT: the tables go there, beside glyphs.cpp and
# glyphs_tables.h, in the namespace GLYPHS::glyphs.
GLYPHS = 'pc'
UNICODE_HEADER = 'view/cp437_unicode.h'
FONTS = ('Uni2', 'Uni3', 'FullCyrSlav')
SKIPPED = 77  # ctest's code for a test that cannot run here
PICTURES = '\0☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼'
RULED = set(range(176, 224))  # shades, lines and blocks: glyphs.cpp computes them


def unicode_of(code):
    if code < 32:
        return PICTURES[code]
    if code == 127:
        return '⌂'
    return bytes([code]).decode('cp437')


def ascii8x8():
    src = open(os.path.join(ROOT, GLYPHS, 'glyphs.cpp')).read()
    rows = [int(b, 2) for b in re.findall(r'0b([01]{8})', src)]
    assert len(rows) == 95 * 8
    return {32 + i: rows[i * 8:i * 8 + 8] for i in range(95)}


def art(lines):
    assert all(len(line) == 8 and set(line) <= set('.#') for line in lines), lines
    return [int(line.replace('#', '1').replace('.', '0'), 2) for line in lines]


# Accents over a lowercase letter (rows 0 and 1; the letters start at row 2), centred on column 3,
# and on the narrower i, centred between columns 2 and 3.
ACCENTS = {
    'diaeresis': ['.##.##..', '........'],
    'acute': ['....##..', '...##...'],
    'grave': ['.##.....', '..##....'],
    'circumflex': ['..###...', '.##.##..'],
    'ring': ['..###...', '..#.#...'],
    'tilde': ['.###.##.', '##.###..'],
}
I_ACCENTS = {
    'diaeresis': ['##..##..', '........'],
    'acute': ['...##...', '..##....'],
    'grave': ['.##.....', '..##....'],
    'circumflex': ['.####...', '##..##..'],
}
ACCENTED = {
    129: ('u', 'diaeresis'), 130: ('e', 'acute'), 131: ('a', 'circumflex'),
    132: ('a', 'diaeresis'), 133: ('a', 'grave'), 134: ('a', 'ring'), 136: ('e', 'circumflex'),
    137: ('e', 'diaeresis'), 138: ('e', 'grave'), 139: ('i', 'diaeresis'),
    140: ('i', 'circumflex'), 141: ('i', 'grave'), 147: ('o', 'circumflex'),
    148: ('o', 'diaeresis'), 149: ('o', 'grave'), 150: ('u', 'circumflex'), 151: ('u', 'grave'),
    152: ('y', 'diaeresis'), 160: ('a', 'acute'), 161: ('i', 'acute'), 162: ('o', 'acute'),
    163: ('u', 'acute'), 164: ('n', 'tilde'),
}
CEDILLA = '...##...'

# Everything else, drawn here.
DRAWN = {
    1: ['.######.', '#......#', '#.#..#.#', '#......#', '#.####.#', '#..##..#', '#......#', '.######.'],
    2: ['.######.', '########', '##.##.##', '########', '##....##', '###..###', '########', '.######.'],
    3: ['.##.##..', '#######.', '#######.', '#######.', '.#####..', '..###...', '...#....', '........'],
    4: ['...#....', '..###...', '.#####..', '#######.', '.#####..', '..###...', '...#....', '........'],
    5: ['..###...', '..###...', '##.#.##.', '#######.', '##.#.##.', '...#....', '..###...', '........'],
    6: ['...#....', '..###...', '.#####..', '#######.', '#######.', '.#.#.#..', '...#....', '..###...'],
    7: ['........', '........', '...##...', '..####..', '..####..', '...##...', '........', '........'],
    8: ['########', '########', '###..###', '##....##', '##....##', '###..###', '########', '########'],
    9: ['........', '..####..', '.##..##.', '.#....#.', '.#....#.', '.##..##.', '..####..', '........'],
    10: ['########', '##....##', '#..##..#', '#.####.#', '#.####.#', '#..##..#', '##....##', '########'],
    11: ['....####', '.....###', '....##.#', '.####...', '##..##..', '##..##..', '.####...', '........'],
    12: ['..####..', '.##..##.', '.##..##.', '..####..', '...##...', '.######.', '...##...', '........'],
    13: ['...##...', '...###..', '...####.', '...##.##', '...##...', '.####...', '#####...', '.###....'],
    14: ['.#######', '.##...##', '.#######', '.##...##', '.##..###', '###.####', '###..##.', '........'],
    15: ['...##...', '##.##.##', '..####..', '###..###', '###..###', '..####..', '##.##.##', '...##...'],
    16: ['#.......', '###.....', '#####...', '#######.', '#####...', '###.....', '#.......', '........'],
    17: ['......#.', '....###.', '..#####.', '#######.', '..#####.', '....###.', '......#.', '........'],
    18: ['...##...', '..####..', '.######.', '...##...', '...##...', '.######.', '..####..', '...##...'],
    19: ['.##..##.', '.##..##.', '.##..##.', '.##..##.', '.##..##.', '........', '.##..##.', '........'],
    20: ['.#######', '##.##.##', '##.##.##', '.####.##', '...##.##', '...##.##', '...##.##', '........'],
    21: ['..####..', '.##.....', '..####..', '.##..##.', '.##..##.', '..####..', '.....##.', '..####..'],
    22: ['........', '........', '........', '........', '#######.', '#######.', '#######.', '........'],
    23: ['...##...', '..####..', '.######.', '...##...', '.######.', '..####..', '...##...', '########'],
    24: ['...##...', '..####..', '.######.', '...##...', '...##...', '...##...', '...##...', '........'],
    25: ['...##...', '...##...', '...##...', '...##...', '.######.', '..####..', '...##...', '........'],
    26: ['........', '...##...', '....##..', '#######.', '....##..', '...##...', '........', '........'],
    27: ['........', '..##....', '.##.....', '#######.', '.##.....', '..##....', '........', '........'],
    28: ['........', '........', '##......', '##......', '##......', '#######.', '........', '........'],
    29: ['........', '..#..#..', '.##..##.', '########', '.##..##.', '..#..#..', '........', '........'],
    30: ['........', '...##...', '..####..', '.######.', '########', '########', '........', '........'],
    31: ['........', '########', '########', '.######.', '..####..', '...##...', '........', '........'],
    127: ['...#....', '..###...', '.##.##..', '##...##.', '##...##.', '##...##.', '#######.', '........'],
    142: ['.##.##..', '........', '..###...', '.##.##..', '##...##.', '#######.', '##...##.', '........'],
    143: ['..###...', '..#.#...', '..###...', '.##.##..', '##...##.', '#######.', '##...##.', '........'],
    144: ['....##..', '...##...', '#######.', '##......', '######..', '##......', '#######.', '........'],
    145: ['........', '........', '.######.', '...##..#', '.#######', '##.##...', '.######.', '........'],
    146: ['..######', '.##.##..', '##..##..', '#######.', '##..##..', '##..##..', '##..####', '........'],
    153: ['.##.##..', '........', '.#####..', '##...##.', '##...##.', '##...##.', '.#####..', '........'],
    154: ['.##.##..', '........', '##...##.', '##...##.', '##...##.', '##...##.', '.#####..', '........'],
    155: ['...##...', '...##...', '.######.', '##......', '##......', '.######.', '...##...', '...##...'],
    156: ['..###...', '.##.##..', '.##.....', '#####...', '.##.....', '.##...#.', '######..', '........'],
    157: ['##...##.', '.##.##..', '..###...', '.#####..', '..###...', '.#####..', '..###...', '........'],
    158: ['#####...', '##..##..', '##..##..', '#####.#.', '##..####', '##...##.', '##...###', '........'],
    159: ['....###.', '...##.##', '...##...', '.######.', '...##...', '...##...', '##.##...', '.###....'],
    165: ['.###.##.', '##.###..', '###..##.', '####.##.', '##.####.', '##..###.', '##...##.', '........'],
    166: ['.####...', '....##..', '.#####..', '##..##..', '.#####..', '........', '######..', '........'],
    167: ['.####...', '##..##..', '##..##..', '##..##..', '.####...', '........', '######..', '........'],
    169: ['........', '........', '........', '#######.', '##......', '##......', '........', '........'],
    170: ['........', '........', '........', '#######.', '.....##.', '.....##.', '........', '........'],
    171: ['.#....#.', '##...#..', '.#..#...', '.#.#....', '..#.###.', '.#....#.', '#....#..', '....###.'],
    172: ['.#....#.', '##...#..', '.#..#...', '.#.#.#..', '..#.##..', '.#.#.#..', '#..####.', '.....#..'],
    174: ['........', '..##.##.', '.##.##..', '##.##...', '.##.##..', '..##.##.', '........', '........'],
    175: ['........', '##.##...', '.##.##..', '..##.##.', '.##.##..', '##.##...', '........', '........'],
    224: ['........', '........', '.###.##.', '##.###..', '##..##..', '##.###..', '.###.##.', '........'],
    225: ['.####...', '##..##..', '##..##..', '##.##...', '##..##..', '##..##..', '##.##...', '##......'],
    226: ['#######.', '##...##.', '##......', '##......', '##......', '##......', '##......', '........'],
    227: ['........', '........', '#######.', '.##.##..', '.##.##..', '.##.##..', '.##.##..', '........'],
    228: ['#######.', '##...##.', '.##.....', '..##....', '.##.....', '##...##.', '#######.', '........'],
    229: ['........', '........', '.######.', '##.##...', '##..##..', '##..##..', '.####...', '........'],
    230: ['........', '........', '.##..##.', '.##..##.', '.##..##.', '.##.###.', '.###.##.', '##......'],
    231: ['........', '........', '#######.', '...##...', '...##...', '...##...', '....###.', '........'],
    232: ['...##...', '.######.', '##.##.##', '##.##.##', '##.##.##', '.######.', '...##...', '........'],
    233: ['..###...', '.##.##..', '##...##.', '#######.', '##...##.', '.##.##..', '..###...', '........'],
    234: ['..###...', '.##.##..', '##...##.', '##...##.', '.##.##..', '.##.##..', '###.###.', '........'],
    235: ['..####..', '.##.....', '..##....', '.#####..', '##..##..', '##..##..', '.####...', '........'],
    236: ['........', '........', '.##..##.', '#..##..#', '#..##..#', '.##..##.', '........', '........'],
    237: ['......#.', '.....#..', '.#####..', '##.#.##.', '##.#.##.', '.#####..', '.#......', '#.......'],
    238: ['........', '........', '..####..', '.##.....', '.#####..', '.##.....', '..####..', '........'],
    239: ['........', '.#####..', '##...##.', '##...##.', '##...##.', '##...##.', '##...##.', '........'],
    240: ['........', '#######.', '........', '#######.', '........', '#######.', '........', '........'],
    241: ['...##...', '...##...', '.######.', '...##...', '...##...', '........', '.######.', '........'],
    242: ['.##.....', '...##...', '.....##.', '...##...', '.##.....', '........', '.######.', '........'],
    243: ['.....##.', '...##...', '.##.....', '...##...', '.....##.', '........', '.######.', '........'],
    244: ['....###.', '...##.##', '...##.##', '...##...', '...##...', '...##...', '...##...', '...##...'],
    245: ['...##...', '...##...', '...##...', '...##...', '##.##...', '##.##...', '.###....', '........'],
    246: ['........', '...##...', '........', '.######.', '........', '...##...', '........', '........'],
    247: ['........', '.###.##.', '##.###..', '........', '.###.##.', '##.###..', '........', '........'],
    248: ['..###...', '.##.##..', '.##.##..', '..###...', '........', '........', '........', '........'],
    249: ['........', '........', '..###...', '..###...', '..###...', '........', '........', '........'],
    250: ['........', '........', '........', '...##...', '...##...', '........', '........', '........'],
    251: ['....####', '....##..', '....##..', '....##..', '###.##..', '.##.##..', '..####..', '...###..'],
    252: ['.####...', '.##.##..', '.##.##..', '.##.##..', '........', '........', '........', '........'],
    253: ['.###....', '...##...', '..##....', '.##.....', '.####...', '........', '........', '........'],
    254: ['........', '........', '..####..', '..####..', '..####..', '..####..', '........', '........'],
}

# The two pictures that Terminus Font's 16-row console fonts lack, drawn at 8x16.
DRAWN16 = {
    16: ['........', '........', '........', '........', '#.......', '###.....', '#####...', '#######.',
         '#####...', '###.....', '#.......', '........', '........', '........', '........', '........'],
    17: ['........', '........', '........', '........', '......#.', '....###.', '..#####.', '#######.',
         '..#####.', '....###.', '......#.', '........', '........', '........', '........', '........'],
}


def mirrored(row):  # within columns 0..6, the letters' own width
    return int(f'{row >> 1:07b}'[::-1], 2) << 1


def drawn8x8():
    letters = ascii8x8()
    shapes = {code: art(lines) for code, lines in DRAWN.items()}
    for code, (letter, accent) in ACCENTED.items():
        rows = list(letters[ord(letter)])
        assert rows[0] == 0 or letter == 'i'
        top = (I_ACCENTS if letter == 'i' else ACCENTS)[accent]
        shapes[code] = art(top) + rows[2:]
    shapes[128] = letters[ord('C')][:7] + art([CEDILLA])
    shapes[135] = letters[ord('c')][:7] + art([CEDILLA])
    # The inverted marks: the upright ones turned half round.
    for code, upright in ((168, '?'), (173, '!')):
        rows = letters[ord(upright)]
        shapes[code] = [mirrored(r) for r in reversed(rows[:7])] + [0]
    shapes[0] = shapes[255] = [0] * 8
    missing = set(range(256)) - set(range(32, 127)) - RULED - set(shapes)
    assert not missing, missing
    return shapes


def load_psf(path):
    data = gzip.open(path).read()
    assert data[0] == 0x36 and data[1] == 0x04, path
    mode, height = data[2], data[3]
    count = 512 if mode & 1 else 256
    glyphs = [data[4 + i * height:4 + (i + 1) * height] for i in range(count)]
    mapping = {}
    p = 4 + count * height
    for i in range(count):
        sequence = False
        while True:
            u = data[p] | data[p + 1] << 8
            p += 2
            if u == 0xFFFF:
                break
            if u == 0xFFFE:
                sequence = True
            elif not sequence:
                mapping.setdefault(chr(u), i)
    assert height == 16
    return glyphs, mapping


def text16(fonts_dir):
    fonts = [load_psf(os.path.join(fonts_dir, name + '-Terminus16.psf.gz')) for name in FONTS]
    shapes = {0: [0] * 16, 255: [0] * 16, 32: [0] * 16}
    for code in range(1, 255):
        if code in RULED or code == 32:
            continue
        if code in DRAWN16:
            shapes[code] = art(DRAWN16[code])
            continue
        u = unicode_of(code)
        for glyphs, mapping in fonts:
            if u in mapping:
                shapes[code] = list(glyphs[mapping[u]])
                break
        else:
            sys.exit(f'no shape for {code} ({u})')
    return shapes


def comment(code):
    u = unicode_of(code)
    shown = u if code not in (0, 32, 92, 255) else ('backslash' if code == 92 else 'blank')
    return f'{code} U+{ord(u):04X} {shown}'


def table(shapes, height):
    out = []
    for code in sorted(shapes):
        rows = ', '.join(f'0x{r:02X}' for r in shapes[code])
        out.append(f'    {{{code}, {{{rows}}}}},  // {comment(code)}')
    return '\n'.join(out)


def binary(shapes):
    out = []
    for code in sorted(shapes):
        lines = [f'0b{r:08b}' for r in shapes[code]]
        out.append(f'    {{{code}, {{{lines[0]},  // {comment(code)}')
        out += [f'{"":9}{line},' for line in lines[1:-1]]
        out.append(f'{"":9}{lines[-1]}}}}},')
    return '\n'.join(out)


def unicode_table():
    out = []
    for first in range(0, 256, 8):
        codes = range(first, first + 8)
        # Code 0 is shown as a blank: a terminal draws nothing for NUL.
        chars = [unicode_of(code) if code else ' ' for code in codes]
        values = ', '.join(f'0x{ord(u):04X}' for u in chars)
        shown = ''.join(' ' if code == 255 else u for code, u in zip(codes, chars))
        out.append(f'    {values},  // {first:3}: {shown}'.rstrip())
    return '\n'.join(out)


def tables(fonts_dir):
    """The files written, by their paths from ROOT."""
    namespace = f'{GLYPHS}::glyphs'
    drawn = f'''\
// glyphs_drawn.cpp -- the 8x8 console font's shapes outside ASCII that no rule computes: code page
// 437's pictures, accented letters, Greek letters and signs, drawn for this project. Written by
// gen/glyphgen/glyphgen.py; bit 7 is the leftmost pixel, top row first.
#include "{GLYPHS}/glyphs_tables.h"

namespace {namespace} {{

// clang-format off
const Shape8 kDrawn8x8[] = {{
{binary(drawn8x8())}
}};
// clang-format on
const int kDrawn8x8Count = sizeof kDrawn8x8 / sizeof kDrawn8x8[0];

}}  // namespace {namespace}
'''
    text = f'''\
// glyphs_text.cpp -- the text mode's 8x16 font: code page 437 outside its line, block and shade
// characters ({GLYPHS}/glyphs.cpp computes those), from Terminus Font's 16-row console fonts, with the
// pictures of codes 16 and 17 drawn for this project. Written by gen/glyphgen/glyphgen.py.
//
// Copyright (c) 2010 Dimitar Toshkov Zhekov, with Reserved Font Name "Terminus Font".
// This Font Software is licensed under the SIL Open Font License, Version 1.1, whose text is in
// docs/OFL-1.1.txt beside the project's sources.
#include "{GLYPHS}/glyphs_tables.h"

namespace {namespace} {{

// clang-format off
const Shape16 kText8x16[] = {{
{table(text16(fonts_dir), 16)}
}};
// clang-format on
const int kText8x16Count = sizeof kText8x16 / sizeof kText8x16[0];

}}  // namespace {namespace}
'''
    unicode = f'''\
// cp437_unicode.h -- each code page 437 character as the Unicode character a terminal shows for
// it: code page 437's pictures below 32 and at 127, its letters, signs, lines and blocks from 128
// on; code 0 a blank. Written by gen/glyphgen/glyphgen.py.
#pragma once

namespace view {{

// clang-format off
inline constexpr char16_t kCp437Unicode[256] = {{
{unicode_table()}
}};
// clang-format on

}}  // namespace view
'''
    return {f'{GLYPHS}/glyphs_drawn.cpp': drawn, f'{GLYPHS}/glyphs_text.cpp': text,
            UNICODE_HEADER: unicode}


def main():
    args = sys.argv[1:]
    check = args[:1] == ['--check']
    if check:
        args = args[1:]
    if len(args) != 1:
        sys.exit(__doc__)
    fonts_dir = args[0]
    missing = [name for name in FONTS
               if not os.path.exists(os.path.join(fonts_dir, name + '-Terminus16.psf.gz'))]
    if missing:
        why = (f'{missing[0]}-Terminus16.psf.gz is not in {fonts_dir}: Debian\'s '
               'console-setup-linux installs it')
        if check:
            print(f'skipped: {why}')
            sys.exit(SKIPPED)
        sys.exit(why)
    written = tables(fonts_dir)
    if not check:
        for path, text in written.items():
            with open(os.path.join(ROOT, path), 'w', encoding='utf-8') as f:
                f.write(text)
        return
    differ = []
    for path, text in written.items():
        try:
            with open(os.path.join(ROOT, path), encoding='utf-8') as f:
                committed = f.read()
        except FileNotFoundError:
            committed = None
        if committed != text:
            differ.append(path)
    if differ:
        sys.exit('not as gen/glyphgen/glyphgen.py writes them: ' + ', '.join(differ))
    print('as written: ' + ', '.join(written))


if __name__ == '__main__':
    main()
