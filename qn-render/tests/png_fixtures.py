#!/usr/bin/env python3
"""Writes PNG files of every colour type, bit depth and interlace with Python's own zlib,
and beside each the RGBA bytes it must decode to, worked out here from the sample values.

Usage: png_fixtures.py OUT_DIR
Writes OUT_DIR/cases.txt with one line per image: name, width, height, and the name of its
non-interlaced twin (or "-"); OUT_DIR/<name>.png and OUT_DIR/<name>.rgba.
"""
import os
import random
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def pack_row(samples, depth):
    if depth == 8:
        return bytes(samples)
    if depth == 16:
        return b"".join(struct.pack(">H", s) for s in samples)
    per = 8 // depth
    out = bytearray()
    for i in range(0, len(samples), per):
        group = samples[i:i + per]
        acc = 0
        for s in group:
            acc = (acc << depth) | s
        out.append(acc << (depth * (per - len(group))))  # unused low bits of the last byte are 0
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filter_rows(rows, bpp, first_filter):
    """Filters one (sub-)image, cycling through all five filter types row by row."""
    out = bytearray()
    prev = bytes(len(rows[0])) if rows else b""
    for i, row in enumerate(rows):
        f = (first_filter + i) % 5
        out.append(f)
        for x, v in enumerate(row):
            a = row[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            pred = (0, a, b, (a + b) // 2, paeth(a, b, c))[f]
            out.append((v - pred) & 0xFF)
        prev = row
    return bytes(out)


def scanlines(pixels, w, h, ctype, depth, interlace):
    bpp = max(1, CHANNELS[ctype] * depth // 8)
    flat = lambda px: [s for p in px for s in p]
    if not interlace:
        return filter_rows([pack_row(flat(pixels[y]), depth) for y in range(h)], bpp, 0)
    out = b""
    for n, (x0, y0, dx, dy) in enumerate(ADAM7):
        xs = range(x0, w, dx)
        ys = range(y0, h, dy)
        if len(xs) and len(ys):  # an empty pass has no scanlines at all
            out += filter_rows([pack_row(flat([pixels[y][x] for x in xs]), depth) for y in ys], bpp, n)
    return out


def png(w, h, ctype, depth, pixels, interlace, plte=None, trns=None, split_idat=False):
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, ctype, 0, 0, interlace))
    if plte is not None:
        data += chunk(b"PLTE", bytes(c for rgb in plte for c in rgb))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    z = zlib.compress(scanlines(pixels, w, h, ctype, depth, interlace), 9)
    step = 7 if split_idat else len(z)
    for i in range(0, len(z), step):
        data += chunk(b"IDAT", z[i:i + step])
    return data + chunk(b"IEND", b"")


def to8(v, depth):
    if depth == 16:
        return v >> 8  # the most significant byte
    return v * 255 // ((1 << depth) - 1)  # exact for depths 1, 2, 4 and 8


def expected_rgba(pixels, ctype, depth, plte, key, pal_alpha):
    out = bytearray()
    for row in pixels:
        for p in row:
            if ctype == 3:
                r, g, b = plte[p[0]]
                out += bytes((r, g, b, pal_alpha[p[0]] if p[0] < len(pal_alpha) else 255))
            elif ctype == 0:
                g = to8(p[0], depth)
                out += bytes((g, g, g, 0 if key == p else 255))
            elif ctype == 2:
                out += bytes([to8(s, depth) for s in p] + [0 if key == p else 255])
            elif ctype == 4:
                g = to8(p[0], depth)
                out += bytes((g, g, g, to8(p[1], depth)))
            else:
                out += bytes(to8(s, depth) for s in p)
    return bytes(out)


def make_case(rng, ctype, depth, with_trns):
    """Returns a function (w, h) -> (pixels, png keyword args, key, palette alpha)."""
    top = (1 << depth) - 1
    plte = None
    trns = None
    key = None
    pal_alpha = b""
    if ctype == 3:
        plte = [tuple(rng.randrange(256) for _ in range(3)) for _ in range(min(1 << depth, 200))]
        if with_trns:
            # Shorter than the palette: the entries it does not reach stay opaque.
            pal_alpha = bytes([0] + [rng.randrange(256) for _ in range(max(0, len(plte) // 2 - 1))])
            trns = pal_alpha
    elif with_trns and ctype in (0, 2):
        key = tuple(rng.randrange(top + 1) for _ in range(CHANNELS[ctype]))
        trns = b"".join(struct.pack(">H", s) for s in key)
    count = len(plte) if plte else top + 1

    def pixels_for(w, h):
        px = [[tuple(rng.randrange(count) for _ in range(CHANNELS[ctype])) for _ in range(w)] for _ in range(h)]
        if key is not None:
            px[0][0] = key
            if depth == 16 and w > 1:
                # Same high byte as the key but not the key: must stay opaque.
                px[0][1] = tuple(s ^ 1 for s in key)
        if ctype == 6 and depth == 16:
            px[0][0] = (0x1234, 0xABCD, 0xFFFF, 0x8000)
        if ctype == 3 and h > 1:
            px[h - 1][w - 1] = (len(plte) - 1,)
            px[0][0] = (0,)
        return px

    return pixels_for, dict(plte=plte, trns=trns), key, pal_alpha


def main():
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    rng = random.Random(0x51DE)
    layouts = [(0, d) for d in (1, 2, 4, 8, 16)] + [(3, d) for d in (1, 2, 4, 8)] + [(2, 8), (2, 16)]
    bases = [(c, d, t) for c, d in layouts for t in (False, True)] + [(c, d, False) for c in (4, 6) for d in (8, 16)]
    lines = []

    def emit(name, w, h, data, rgba, twin="-"):
        with open(os.path.join(out_dir, name + ".png"), "wb") as f:
            f.write(data)
        with open(os.path.join(out_dir, name + ".rgba"), "wb") as f:
            f.write(rgba)
        lines.append("%s %d %d %s" % (name, w, h, twin))

    for ctype, depth, with_trns in bases:
        name = "c%d_d%d%s" % (ctype, depth, "_trns" if with_trns else "")
        pixels_for, extra, key, pal_alpha = make_case(rng, ctype, depth, with_trns)
        # Odd sizes leave unused bits at the end of sub-byte rows; 3x2 interlaced has empty passes.
        for suffix, w, h, split in (("", 7, 5, False), ("_adam7", 10, 9, True), ("_small_adam7", 3, 2, False)):
            px = pixels_for(w, h)
            rgba = expected_rgba(px, ctype, depth, extra["plte"], key, pal_alpha)
            twin = "-"
            if suffix:
                twin = name + suffix + "_twin"
                emit(twin, w, h, png(w, h, ctype, depth, px, 0, **extra), rgba)
            emit(name + suffix, w, h, png(w, h, ctype, depth, px, 1 if suffix else 0, split_idat=split, **extra),
                 rgba, twin)

    with open(os.path.join(out_dir, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
