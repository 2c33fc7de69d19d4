#!/usr/bin/env python3
"""Expected values of the enemy group's arithmetic, computed on their own from the formulas:
the teleport hash, where a Wizard teleports to, where a lone Quessel goes, and the aimed
velocity of a new fireball. Prints one line per case, the inputs first, then '=', then the
results, all decimal."""

M32 = 0xFFFFFFFF


def teleport_hash(chance, frame_counter, slot, tag, passes):
    x = (chance | (frame_counter << 8) | (slot << 16) | (tag << 16)) & M32
    x ^= ((passes & M32) * 0x9E3779B1) & M32
    x ^= x >> 15
    x = (x * 0x2C1B3C6D) & M32
    x ^= x >> 12
    x = (x * 0x297A2D39) & M32
    x ^= x >> 15
    return x


def wizard(chance, frame_counter, slot, passes, max_page):
    h = teleport_hash(chance, frame_counter, slot, 0x10, passes)
    return h % (min(max_page, 3) + 1), (h >> 8) % 208 + 16


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def quessel(chance, frame_counter, slot, passes, camera, hero):
    lo, hi = min(camera + 8, 0xFFFF), min(camera + 232, 0xFFFF)
    h = teleport_hash(chance, frame_counter, slot, 0x20, passes)
    d = (h & 0x3F) + 40
    right = clamp(min(hero + d, 0xFFFF), lo, hi)
    left = clamp(max(hero - d, 0), lo, hi)
    preferred, other = (left, right) if (h >> 8) & 1 == 0 else (right, left)
    return preferred if abs(preferred - hero) > 19 else other


def newton_isqrt(n):
    if n < 2:
        return n
    x = n - n // 2
    while True:
        y = (n // x + x) // 2
        if y >= x:
            return x
        x = y


def aim(vx, vy, fx, fy, tx, ty):
    s = newton_isqrt(vx * vx + vy * vy)
    assert s == __import__("math").isqrt(vx * vx + vy * vy)
    dx, dy = tx - fx, ty - fy
    d = newton_isqrt(dx * dx + dy * dy)
    assert d == __import__("math").isqrt(dx * dx + dy * dy)
    if s == 0 or d == 0:
        return vx, vy

    def along(delta):
        sign = (delta > 0) - (delta < 0)
        return clamp(sign * ((d + 2 * s * abs(delta)) // (2 * d)), -127, 127)

    return along(dx), along(dy)


def main():
    passes_list = [0, 1, 77, 0xFFFFFFFF, 0x1_0000_0005, 0xFFFFFFFFFFFFFFFF]
    for chance, fc, slot, tag in [(0, 0, 0, 0x10), (255, 255, 5, 0x20), (0x5A, 0x13, 2, 0x10), (1, 2, 3, 0x20)]:
        for passes in passes_list:
            print("hash", chance, fc, slot, tag, passes, "=", teleport_hash(chance, fc, slot, tag, passes))
    for chance, fc, slot, passes, max_page in [(0, 0, 0, 0, 0), (9, 200, 4, 12345, 2), (255, 255, 5, 0xFFFFFFFF, 3),
                                               (17, 3, 1, 99, 200), (0x80, 0x40, 3, 0x1_0000_0000, 1)]:
        print("wizard", chance, fc, slot, passes, max_page, "=", *wizard(chance, fc, slot, passes, max_page))
    for chance, fc, slot, passes, camera, hero in [(0, 0, 0, 0, 0, 20), (3, 9, 1, 5, 0x0100, 0x0110),
                                                   (200, 100, 2, 77, 0x0300, 0x03F0), (7, 7, 5, 1, 0xFF40, 0xFFF0),
                                                   (50, 60, 4, 4, 0x0000, 0x0000), (11, 22, 3, 33, 0x0200, 0x0280)]:
        print("quessel", chance, fc, slot, passes, camera, hero, "=", quessel(chance, fc, slot, passes, camera, hero))
    for case in [(3, -2, 0, 0, 65535, 0), (3, -2, 65535, 0, 0, 0), (-128, -128, 0, 65535, 65535, 0),
                 (0, 0, 10, 10, 200, 50), (4, 1, 100, 100, 100, 100), (127, 127, 0, 0, 1, 1),
                 (-5, 0, 500, 40, 520, 140), (2, 0, 300, 300, 0, 300), (1, 1, 0, 0, 0, 65535),
                 (-1, 0, 40, 80, 41, 80), (6, 8, 1000, 1000, 1003, 996), (-3, 1, 20, 54, 4, 76)]:
        print("aim", *case, "=", *aim(*case))


if __name__ == "__main__":
    main()
