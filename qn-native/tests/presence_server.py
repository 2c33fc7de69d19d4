#!/usr/bin/env python3
"""A stand-in for the chat client's local IPC socket, written from the published frame
layout alone (little-endian u32 opcode, u32 length, UTF-8 JSON), for the presence tests.

usage: presence_server.py SOCKET LOG [--as-nobody] MODE...

Listens on SOCKET, prints "ready" on standard output, then serves one connection per MODE,
in order, and exits. Every frame received is appended to LOG as one JSON line
{"conn": n, "op": opcode, "payload": text}; events of its own are {"conn": n, "event": ...}.

Modes:
  ok       answers the handshake with READY and every SET_ACTIVITY with its nonce
  ping     sends a PING before READY and logs the PONG it gets back, then as ok
  error    READY, then answers SET_ACTIVITY with an ERROR event
  refuse   answers the handshake with a CLOSE frame carrying a message
  cut      READY, then sends half of a reply frame and closes
  hangup   READY, then closes at once without reading any more
  huge     answers the handshake with a header announcing 0xFFFFFFFF bytes, then waits
  silent   reads the handshake and never answers
--as-nobody drops to user id 65534 before listening (needs root), so the socket's peer is
another user.
"""
import json
import os
import socket
import struct
import sys

OP_HANDSHAKE, OP_FRAME, OP_CLOSE, OP_PING, OP_PONG = 0, 1, 2, 3, 4


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_frame(conn):
    header = recv_exact(conn, 8)
    if header is None:
        return None
    op, length = struct.unpack("<II", header)
    payload = recv_exact(conn, length)
    if payload is None:
        return None
    return op, payload.decode("utf-8")


def frame(op, obj):
    body = json.dumps(obj).encode("utf-8")
    return struct.pack("<II", op, len(body)) + body


class Log:
    def __init__(self, path):
        self.file = open(path, "a", encoding="utf-8")

    def write(self, **entry):
        self.file.write(json.dumps(entry) + "\n")
        self.file.flush()


def wait_for_close(conn):
    while conn.recv(4096):
        pass


def serve(conn, n, mode, log):
    def received():
        f = read_frame(conn)
        if f is not None:
            log.write(conn=n, op=f[0], payload=f[1])
        return f

    hello = received()
    if hello is None:
        return
    if mode == "silent":
        wait_for_close(conn)
        return
    if mode == "refuse":
        conn.sendall(frame(OP_CLOSE, {"code": 4000, "message": "Invalid Client ID"}))
        return
    if mode == "huge":
        conn.sendall(struct.pack("<II", OP_FRAME, 0xFFFFFFFF))
        wait_for_close(conn)
        return
    if mode == "ping":
        conn.sendall(frame(OP_PING, {"probe": n}))
        received()
    conn.sendall(frame(OP_FRAME, {"cmd": "DISPATCH", "data": {"v": 1}, "evt": "READY", "nonce": None}))
    if mode == "hangup":
        conn.shutdown(socket.SHUT_RDWR)
        conn.close()
        log.write(conn=n, event="closed")
        return
    while True:
        f = received()
        if f is None:
            return
        request = json.loads(f[1])
        nonce = request.get("nonce")
        if mode == "cut":
            whole = frame(OP_FRAME, {"cmd": "SET_ACTIVITY", "evt": None, "nonce": nonce})
            conn.sendall(whole[: len(whole) // 2])
            return
        if mode == "error":
            conn.sendall(frame(OP_FRAME, {"cmd": "SET_ACTIVITY", "evt": "ERROR", "nonce": nonce,
                                          "data": {"code": 4000, "message": "the activity was refused"}}))
        else:
            conn.sendall(frame(OP_FRAME, {"cmd": "SET_ACTIVITY", "evt": None, "nonce": nonce,
                                          "data": request["args"]["activity"]}))


def main():
    args = sys.argv[1:]
    path, log_path = args[0], args[1]
    modes = args[2:]
    as_nobody = "--as-nobody" in modes
    modes = [m for m in modes if m != "--as-nobody"]
    log = Log(log_path)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    if as_nobody:
        os.chmod(path, 0o777)
        os.setgid(65534)
        os.setuid(65534)
    server.listen(4)
    # A test that dies leaves no server behind for long.
    server.settimeout(30)
    print("ready", flush=True)
    for n, mode in enumerate(modes):
        conn, _ = server.accept()
        conn.settimeout(30)
        with conn:
            try:
                serve(conn, n, mode, log)
            except (BrokenPipeError, ConnectionResetError):
                log.write(conn=n, event="reset")
    server.close()


if __name__ == "__main__":
    main()
