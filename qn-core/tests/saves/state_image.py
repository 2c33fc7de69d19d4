#!/usr/bin/env python3
"""Reads a save-state image (version 3) from its layout tables alone and prints chosen values,
one "name value" pair a line, for the C++ test to compare with the state it wrote."""
import struct
import sys

data = open(sys.argv[1], "rb").read()


def u(offset, size):
    return int.from_bytes(data[offset:offset + size], "little")


out = {}
assert data[0:4] == b"QNGS"
out["version"] = u(4, 2)
out["ram[$0023]"] = u(6 + 0x23, 1)
# Head: RAM 2,048 at 6, PRG-RAM 8,192 at 2,054, OAM at 10,246, palette at 10,502, frame
# buffer at 10,534, then A X Y SP at 71,974.
out["pc"] = u(71978, 2)
out["cycles"] = u(71981, 8)
assert u(71991, 1) == 1
out["continue_at"] = u(71992, 2)
out["mmc1.control"] = u(71996, 1)

bus = 72000
out["ppu_writes"] = u(bus + 8, 8)
out["sprite0_override"] = u(bus + 21, 1)
out["prerender_len"] = u(bus + 35, 2)

ppu = bus + 37
# PPU chunk: nametables 2,048, mirroring 1, pattern 8,192, CHR banks 2, OAM 256, OAM address 1,
# palette 32, then the control register.
out["ppu.ctrl"] = u(ppu + 2048 + 1 + 8192 + 2 + 256 + 1 + 32, 1)

coop = ppu + 72892
out["coop_on"] = u(coop + 0, 1)
out["respawn_delay"] = u(coop + 4, 2)
out["p2_ram[5]"] = u(coop + 9 + 5, 1)
out["p2_interactions"] = u(coop + 70 + 5 * 8, 8)
out["saved_sprite_limit"] = u(coop + 118, 1)

wide = coop + 119
out["wide_on"] = u(wide + 0, 1)
out["margin_px"] = u(wide + 1, 1)
out["pending_count"] = u(wide + 28, 1)
x, = struct.unpack_from("<h", data, wide + 29 + 15 * 5)
out["pending[15].x"] = x
out["blob_calls"] = u(wide + 191 + 16, 8)

enh = wide + 215
length = u(enh, 2)
out["enh_length"] = length
record = enh + 2
# The enhancement record: frame (u64) first, its 16 minigame bytes last.
out["enh.frame"] = u(record, 8)
out["enh.minigame[15]"] = u(record + length - 1, 1)

tail = enh + 2 + length
out["frame_base"] = u(tail + 5, 8)
out["frame"] = u(tail + 13, 8)
out["faults"] = u(tail + 21, 8)
out["fault_kind"] = u(tail + 29, 1)
out["fault_opcode"] = u(tail + 30, 1)
out["fault_addr"] = u(tail + 31, 2)
out["size"] = len(data)
assert tail + 33 == len(data)

for name, value in out.items():
    print(name, value)
