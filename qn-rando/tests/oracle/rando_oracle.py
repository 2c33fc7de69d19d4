#!/usr/bin/env python3
"""Independent computations the randomizer's tests compare against.

  ips DIR                 writes the IPS patches the reader's tests read
  seed SEED_HEX FLAGS     prints the master seed (decimal) and the hash code of a seed
                          text given as UTF-8 hexadecimal and a seed flag string
  hash_tiles SEED_HEX FLAGS
                          prints the 11 file-select tile bytes (hexadecimal) of that hash code
"""
import hashlib
import os
import struct
import sys


def record(offset, data):
    return offset.to_bytes(3, "big") + struct.pack(">H", len(data)) + data


def rle(offset, count, fill):
    return offset.to_bytes(3, "big") + b"\0\0" + struct.pack(">HB", count, fill)


def write_ips(d):
    patches = {
        "empty.ips": b"PATCH" + b"EOF",
        "header_only.ips": b"PATCH",
        "header_eo.ips": b"PATCHEO",
        "records.ips": b"PATCH" + record(0x000010, b"\x01\x02\x03") + rle(0x123456, 0x0100, 0xFF)
        + record(0x000010, b"\x09") + rle(0x000020, 0, 0x77) + b"EOF",
        "eof_offset.ips": b"PATCH" + record(0x000001, b"\xAA") + record(0x454F46, b"\xBB") + b"EOF",
        "trailing.ips": b"PATCH" + record(0x000002, b"\xCC") + b"EOF" + b"\x00\x10\x00",
        "no_eof.ips": b"PATCH" + record(0x000003, b"\xDD\xEE"),
        "short_record.ips": b"PATCH" + b"\x00\x00\x01\x00",
        "short_data.ips": b"PATCH" + b"\x00\x00\x01\x00\x04\x01\x02",
        "short_rle.ips": b"PATCH" + b"\x00\x00\x01\x00\x00\x01",
    }
    for name, data in patches.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


def hash_code(text, fl):
    h = hashlib.sha1(b"qnrs-rando hash\0" + struct.pack("<I", 2) + text + b"\0" + fl).digest()
    d = int.from_bytes(h[:8], "little")
    alphabet = "12345789ABCDEFGHIJKLMNOPQRSTUVWX"
    return "".join(alphabet[(d >> (5 * k)) & 31] for k in range(6))


def seed(seed_hex, flags):
    text = bytes.fromhex(seed_hex)
    fl = flags.encode("ascii")
    m = hashlib.sha1(b"qnrs-rando seed\0" + text + b"\0" + fl).digest()
    print(int.from_bytes(m[:8], "little"), hash_code(text, fl))


def hash_tiles(seed_hex, flags):
    code = hash_code(bytes.fromhex(seed_hex), flags.encode("ascii"))
    # Digits from $D0, capital letters from $DA, the blank tile $F4 between characters.
    glyphs = [0xD0 + ord(c) - ord("0") if c.isdigit() else 0xDA + ord(c) - ord("A") for c in code]
    tiles = []
    for g in glyphs:
        tiles += [g, 0xF4]
    print(" ".join("%02X" % t for t in tiles[:-1]))


if __name__ == "__main__":
    if sys.argv[1] == "ips":
        write_ips(sys.argv[2])
    elif sys.argv[1] == "hash_tiles":
        hash_tiles(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
    else:
        seed(sys.argv[2], sys.argv[3] if len(sys.argv) > 3 else "")
