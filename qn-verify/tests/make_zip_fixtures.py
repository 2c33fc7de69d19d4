#!/usr/bin/env python3
"""Writes archives and raw DEFLATE streams with Python's own zipfile and zlib, as an outside
check of the bk2 archive reader. Usage: make_zip_fixtures.py OUT_DIR HEADER_FILE LOG_FILE"""

import io
import os
import struct
import sys
import zipfile
import zlib

out, header_path, log_path = sys.argv[1:4]
header = open(header_path, "rb").read()
log = open(log_path, "rb").read()


def save(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def archive(method, comment=b"", seekable=True, extra=()):
    buf = io.BytesIO()
    target = buf if seekable else Unseekable(buf)
    with zipfile.ZipFile(target, "w", compression=method) as z:
        z.writestr("Header.txt", header)
        z.writestr("Input Log.txt", log)
        for name, data in extra:
            z.writestr(name, data)
        z.comment = comment
    return buf.getvalue()


class Unseekable(io.RawIOBase):
    """A write-only stream: zipfile then writes sizes in data descriptors."""

    def __init__(self, inner):
        self.inner = inner

    def writable(self):
        return True

    def write(self, b):
        return self.inner.write(b)

    def flush(self):
        pass


save("py_stored.zip", archive(zipfile.ZIP_STORED))
save("py_deflated.zip", archive(zipfile.ZIP_DEFLATED, extra=[("notes/readme.txt", b"x" * 5000)]))
descriptor = archive(zipfile.ZIP_DEFLATED, seekable=False)
assert struct.unpack_from("<H", descriptor, 6)[0] & 8, "expected a data-descriptor entry"
save("py_descriptor.zip", descriptor)
save("py_comment.zip", archive(zipfile.ZIP_DEFLATED, comment=b"c" * 65535))
save("py_bzip2.zip", archive(zipfile.ZIP_BZIP2))

# Raw DEFLATE streams. Python's own decoder confirms what each one is.
# Word soup: compressible, yet long enough that the stream spans several input chunks.
words = [b"up", b"down", b"left", b"right", b"start", b"select", b"jump", b"stab", b"\n"]
state = 12345
parts = []
for _ in range(120000):
    state = (state * 1103515245 + 12345) % 2**31
    parts.append(words[(state >> 16) % len(words)])
payload = b" ".join(parts)
c = zlib.compressobj(9, zlib.DEFLATED, -15)
stream = c.compress(payload) + c.flush()
assert zlib.decompress(stream, -15) == payload
save("payload.bin", payload)
save("deflate_ok.bin", stream)

truncated = stream[: len(stream) // 2]
d = zlib.decompressobj(-15)
d.decompress(truncated)
assert not d.eof, "truncated stream should not end"
save("deflate_truncated.bin", truncated)

# The same stream with its first block header set to the reserved block type.
corrupt = bytes([stream[0] | 0x06]) + stream[1:]
try:
    zlib.decompress(corrupt, -15)
    raise SystemExit("corrupt stream decoded")
except zlib.error:
    pass
save("deflate_corrupt.bin", corrupt)
