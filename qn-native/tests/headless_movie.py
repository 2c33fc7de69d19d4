#!/usr/bin/env python3
"""Writes input movies for the headless runner's tests, following the published formats
rather than the project's readers: an fm2 text movie, or a bk2 archive made with Python's own
zipfile. Usage: headless_movie.py fm2|bk2 OUT PADS, PADS being two hex digits per frame
(player 1's pad byte: bit 0 A, 1 B, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left, 7 Right)."""

import sys
import zipfile

kind, out, pads_hex = sys.argv[1], sys.argv[2], sys.argv[3]
pads = bytes.fromhex(pads_hex)


def cells(pad, glyphs, bits):
    return "".join(g if pad & (1 << b) else "." for g, b in zip(glyphs, bits))


if kind == "fm2":
    # A gamepad field lists Right, Left, Down, Up, Start, Select, B, A.
    header = (
        "version 3\nemuVersion 20604\nrerecordCount 0\npalFlag 0\nromFilename quenari2\n"
        "romChecksum base64:AAAAAAAAAAAAAAAAAAAAAA==\nguid 00000000-0000-0000-0000-000000000000\n"
        "fourscore 0\nmicrophone 0\nport0 1\nport1 1\nport2 0\nFDS 0\nNewPPU 0\n"
    )
    lines = ["|0|" + cells(p, "RLDUTSBA", [7, 6, 5, 4, 3, 2, 1, 0]) + "|........||\n" for p in pads]
    with open(out, "w", newline="\n") as f:
        f.write(header + "".join(lines))
elif kind == "bk2":
    key = "LogKey:#Reset|Power|#P1 Up|P1 Down|P1 Left|P1 Right|P1 Start|P1 Select|P1 B|P1 A|\n"
    rows = ["|..|" + cells(p, "UDLRSsBA", [4, 5, 6, 7, 3, 2, 1, 0]) + "|\n" for p in pads]
    with zipfile.ZipFile(out, "w", compression=zipfile.ZIP_DEFLATED) as z:
        z.writestr("Header.txt", "Platform NES\nGameName Quenari II (USA)\n")
        z.writestr("Input Log.txt", "[Input]\n" + key + "".join(rows) + "[/Input]\n")
else:
    sys.exit("unknown movie kind " + kind)
