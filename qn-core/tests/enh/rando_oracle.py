#!/usr/bin/env python3
"""Expected results of the light randomizer, computed on their own from the rules: the list of
PRG rewrites for a PRG image and an option set, and the dealt item placement.

Usage: rando_oracle.py PRG_FILE, with one request per line on standard input:
  patches NAME SEED HP DMG XP LEVEL SPELL PALETTE   (options as given, unclamped)
  placement NAME SEED START_ITEMS
Answers, one line each:
  NAME OFFSET HEXBYTES      for every patch in list order, then  NAME end
  NAME P0 P1 ... P7 ATTEMPTS   (ATTEMPTS 0 when the shuffle is off or none was completable)
All numbers decimal, bytes lower-case hex."""

import sys

M64 = (1 << 64) - 1
GAMMA = 0x9E3779B97F4A7C15

K_HP = 0x47511615FBD23EA5
K_DMG = 0xE9995E7BFB2D5C01
K_XP = 0x332924666C5583DE
K_LEVEL = 0x6D6F415EFC0D1308
K_SPELL = 0x77C820198BA12B92
K_PALETTE = 0xA93D4BA157C2AF57
K_ITEMS = 0x277530BD637F29D2


def mix(z):
    z &= M64
    z ^= z >> 30
    z = (z * 0xBF58476D1CE4E5B9) & M64
    z ^= z >> 27
    z = (z * 0x94D049BB133111EB) & M64
    z ^= z >> 31
    return z


def base(seed, k):
    return mix(((seed ^ k) + GAMMA) & M64)


def value(b, i):
    return mix(((b ^ i) + GAMMA) & M64)


def trunc_half(p):
    # Half of p, rounded toward zero.
    return -((-p) // 2) if p < 0 else p // 2


def delta(b, i, p):
    h = trunc_half(p)
    span = abs(p - h) + 1
    r = value(b, i) % span
    return h + r if p > 0 else h - r


def scaled(v, b, i, p):
    return (v * (100 + delta(b, i, p)) + 50) // 100


def fixed_base(n):
    return 0x1C000 if n <= 0x20000 else (n - n % 0x4000) - 0x4000


def bank_off(bank, addr, n):
    if bank == 7:
        return fixed_base(n) + (addr - 0xC000)
    return bank * 0x4000 + (addr - 0x8000)


class Patches:
    def __init__(self, prg):
        self.prg = prg
        self.out = []

    def inside(self, off, length):
        return off + length <= len(self.prg)

    def push(self, off, data):
        data = bytes(data)
        if not self.inside(off, len(data)):
            return
        if self.prg[off:off + len(data)] != data:
            self.out.append((off, data))


def hue_turn(c, r):
    if c > 0x3F:
        return c
    hue = c & 0x0F
    if hue == 0 or hue > 12:
        return c
    return (c & 0x30) | ((hue + r) % 12 + 1)


def patches(prg, seed, hp, dmg, xp, lvl, spell, pal):
    clamp = lambda p: max(-25, min(25, p))
    hp, dmg, xp, lvl, spell = map(clamp, (hp, dmg, xp, lvl, spell))
    pal = min(pal, 2)
    n = len(prg)
    P = Patches(prg)

    if hp:
        b = base(seed, K_HP)
        for bank in range(1, 6):
            off = bank * 0x4000 + 0x1421
            if not P.inside(off, 36):
                break
            new = []
            for e in range(36):
                v = prg[off + e]
                if v == 0 or v >= 240:
                    new.append(v)
                else:
                    new.append(min(scaled(v, b, bank * 256 + e, hp), 239))
            P.push(off, new)

    if dmg:
        b = base(seed, K_DMG)
        off = bank_off(7, 0xE2AF, n)
        if P.inside(off, 56):
            new = []
            for e in range(56):
                v = prg[off + e]
                new.append(v if v in (0, 255) else min(scaled(v, b, e, dmg), 254))
            P.push(off, new)

    if xp:
        b = base(seed, K_XP)
        lo, hi = bank_off(7, 0xDDC0, n), bank_off(7, 0xDDDC, n)
        if P.inside(lo, 16) and P.inside(hi, 16):
            vals = []
            for e in range(16):
                v = prg[hi + e] * 256 + prg[lo + e]
                vals.append(0 if v == 0 else min(scaled(v, b, e, xp), 9999))
            P.push(lo, [v & 0xFF for v in vals])
            P.push(hi, [v >> 8 for v in vals])

    if lvl and n >= 0x1689:
        b = base(seed, K_LEVEL)
        costs = [prg[0x1659 + e] * 256 + prg[0x1671 + e] for e in range(24)]
        for g in range(3):
            prev = None
            for j in range(7):
                i = 8 * g + j
                v = costs[i]
                s = min(scaled(v, b, i, lvl), 8999)
                if j == 0:
                    new = 1 if v == 0 else s
                elif v == 0:
                    new = prev
                else:
                    new = max(prev, s)
                costs[i] = new
                prev = new
        P.push(0x1659, [c >> 8 for c in costs])
        P.push(0x1671, [c & 0xFF for c in costs])

    if spell and n > 0xDBA:
        b = base(seed, K_SPELL)
        new = []
        for e in range(64):
            v = prg[0xD7B + e]
            new.append(0 if v == 0 else min(scaled(v, b, e, spell), 240))
        P.push(0xD7B, new)

    if pal:
        b = base(seed, K_PALETTE)
        rot = lambda i: value(b, i) % 11
        places = [(0, 0xA84A)]
        for bank in (1, 2, 3, 4, 5):
            count = 5 if bank == 3 else 4
            places += [(bank, 0x809F + 16 * k) for k in range(count)]
        places += [(7, 0xC454), (7, 0xC46C)]
        r = rot(0)
        for bank, addr in places:
            off = bank_off(bank, addr, n)
            if P.inside(off, 3) and prg[off:off + 3] == bytes([0x18, 0x36, 0x2A]):
                P.push(off, [hue_turn(c, r) for c in (0x18, 0x36, 0x2A)])

        def palette(off, i):
            if P.inside(off, 16):
                r = rot(i)
                P.push(off, [hue_turn(c, r) for c in prg[off:off + 16]])

        for bank in ((4, 5) if pal == 1 else (1, 2, 3, 4, 5)):
            for k in range(9):
                palette(bank_off(bank, 0x800E + 16 * k, n), 0x100 + 16 * bank + k)
        for j in range(6):
            palette(0x10470 + 16 * j, 0x200 + j)
        palette(0x144D0, 0x210)
        if pal == 2:
            palette(bank_off(7, 0xC45B, n), 0x300)
    return P.out


NEEDS = [0x00, 0x00, 0x42, 0x06, 0x0E, 0xDE, 0x01, 0x5C]


def reaches_all(placement, owned):
    seen = set()
    while len(seen) < 8:
        fresh = [p for p in range(8) if p not in seen and NEEDS[p] & owned == NEEDS[p]]
        if not fresh:
            return False
        # Places become reachable one at a time within a pass, in place order.
        for p in range(8):
            if p not in seen and NEEDS[p] & owned == NEEDS[p]:
                seen.add(p)
                owned |= 1 << placement[p]
    return True


def placement(seed, start_items):
    owned = start_items & 0xFF
    free = [i for i in range(8) if not owned >> i & 1]
    state = mix((base(seed, K_ITEMS) + GAMMA) & M64)
    for attempt in range(1, 4097):
        deck = list(free)
        for i in range(len(deck) - 1, 0, -1):
            state = (state + GAMMA) & M64
            j = mix(state) % (i + 1)
            deck[i], deck[j] = deck[j], deck[i]
        p = list(range(8))
        for q, item in enumerate(free):
            p[item] = deck[q]
        if reaches_all(p, owned):
            return p, attempt
    return list(range(8)), 0


def main():
    prg = open(sys.argv[1], "rb").read() if len(sys.argv) > 1 else b""
    out = sys.stdout
    for line in sys.stdin:
        w = line.split()
        if not w:
            continue
        if w[0] == "patches":
            name = w[1]
            args = [int(x) for x in w[2:]]
            for off, data in patches(prg, *args):
                out.write(f"{name} {off} {data.hex()}\n")
            out.write(f"{name} end\n")
        elif w[0] == "placement":
            name, seed, items = w[1], int(w[2]), int(w[3])
            p, attempts = placement(seed, items)
            out.write(f"{name} {' '.join(map(str, p))} {attempts}\n")


if __name__ == "__main__":
    main()
