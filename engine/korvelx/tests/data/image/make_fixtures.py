#!/usr/bin/env python3
# Writes the image test fixtures into this folder:
#   cd engine/korvelx/tests/data/image && python3 make_fixtures.py
# Deterministic: the same bytes on every run.
import random
import struct

rng = random.Random(36)


def dds(name, width, height, mips, fmt, levels, cube=False):
    """fmt: a four-character code, or 'argb' for 32-bit A8R8G8B8 masks."""
    flags = 0x1007 | (0x20000 if mips > 1 else 0)
    if fmt == "argb":
        pf = struct.pack("<8I", 32, 0x41, 0, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    else:
        pf = struct.pack("<II4sI4I", 32, 0x4, fmt.encode(), 0, 0, 0, 0, 0)
    caps2 = 0xFE00 if cube else 0
    header = struct.pack("<7I", 124, flags, height, width, 0, 0, mips) + bytes(44) + pf
    header += struct.pack("<5I", 0x1000, caps2, 0, 0, 0)
    assert len(header) == 124
    with open(name, "wb") as f:
        f.write(b"DDS " + header + b"".join(levels))


def colour_block():
    # Four-colour mode: c0 greater than c1.
    c0, c1 = sorted(rng.sample(range(0x10000), 2), reverse=True)
    return struct.pack("<HHI", c0, c1, rng.getrandbits(32))


def dxt5_alpha_block():
    a0, a1 = rng.randrange(256), rng.randrange(256)
    return bytes([a0, a1]) + rng.getrandbits(48).to_bytes(6, "little")


def blocks(width, height, block):
    return b"".join(block() for _ in range(max(1, (width + 3) // 4) * max(1, (height + 3) // 4)))


def chain(width, height, mips, block):
    out = []
    for _ in range(mips):
        out.append(blocks(width, height, block))
        width, height = width >> 1, height >> 1
    return out


# DXT1, 8x8 with 4 levels (8x8, 4x4, 2x2, 1x1).
dds("dxt1.dds", 8, 8, 4, "DXT1", chain(8, 8, 4, colour_block))
# DXT5, 8x8 with one level.
dds("dxt5.dds", 8, 8, 1, "DXT5", chain(8, 8, 1, lambda: dxt5_alpha_block() + colour_block()))
# A8R8G8B8, 4x4 with 3 levels; pixel words count up from 0x80000000.
argb = []
counter = 0
for w in (4, 2, 1):
    level = b""
    for _ in range(w * w):
        level += struct.pack("<I", 0x80000000 + counter)
        counter += 1
    argb.append(level)
dds("a8r8g8b8.dds", 4, 4, 3, "argb", argb)
# Cube map of 3 levels (4x4, 2x2, 1x1 per face); every block's first byte is its entry number.
cube = []
for entry in range(18):
    cube.append(bytes([entry]) + bytes(7))
dds("cube.dds", 4, 4, 3, "DXT1", cube, cube=True)


def tga(name, image_type, width, height, depth, descriptor, pixels, cmap=b"", cmap_first=0, cmap_length=0,
        cmap_bits=0, ident=b""):
    header = struct.pack("<BBBHHBHHHHBB", len(ident), 1 if cmap_length else 0, image_type, cmap_first, cmap_length,
                         cmap_bits, 0, 0, width, height, depth, descriptor)
    with open(name, "wb") as f:
        f.write(header + ident + cmap + pixels)


# 24-bit, 2x2, bottom-up: file rows are (blue, green) then (red, white), as B, G, R bytes.
rows_24 = bytes([255, 0, 0, 0, 255, 0]) + bytes([0, 0, 255, 255, 255, 255])
tga("rgb24_bottom_up.tga", 2, 2, 2, 24, 0x00, rows_24)
tga("rgb24_top_down.tga", 2, 2, 2, 24, 0x20, rows_24, ident=b"id")
tga("rgb24_right_to_left.tga", 2, 2, 2, 24, 0x10, rows_24)
# 24-bit, 4x4, top-down; pixel (x, y) is B=x, G=y, R=16x+y.
tga("rgb24_4x4.tga", 2, 4, 4, 24, 0x20, bytes(v for y in range(4) for x in range(4) for v in (x, y, 16 * x + y)))
# 8-bit colour-mapped, 24-bit entries 2 to 4, 2x2 top-down.
tga("mapped8.tga", 1, 2, 2, 8, 0x28, bytes([2, 3, 4, 2]), cmap=bytes([10, 20, 30, 40, 50, 60, 70, 80, 90]),
    cmap_first=2, cmap_length=3, cmap_bits=24)
# 16-bit X1R5G5B5, 2x1 top-down: pure red, pure blue.
tga("rgb16.tga", 2, 2, 1, 16, 0x20, struct.pack("<HH", 0x7C00, 0x001F))
# 8-bit grey, 2x1 top-down (8 attribute bits declared).
tga("grey8.tga", 3, 2, 1, 8, 0x28, bytes([0, 128]))
# Run-length true colour (type 10): one run of 4 white pixels.
tga("rle24.tga", 10, 2, 2, 24, 0x20, bytes([0x83, 255, 255, 255]))
