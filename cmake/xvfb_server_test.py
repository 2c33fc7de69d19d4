#!/usr/bin/env python3
"""The windowed tests' X server (cmake/xvfb_test.sh) serves one client after another: a test
program that runs several tests, or starts several processes, connects and leaves many times
under one server. A server that resets when its last client leaves drops what its clients
set, and refuses a client that arrives while it resets; one that ends then refuses every
later client. Run under the script:

    xvfb_test.sh python3 xvfb_server_test.py

one client sets a property on the root window and leaves, and then clients come one after
another, each a little later, and each must find the server answering and the property
there. Through libX11 itself, which every windowed test links."""

import ctypes
import ctypes.util
import os
import sys
import time

NAME = b"QN_SERVER_KEPT"
VALUE = b"set by the first client"
ROUNDS = 8
PAUSE = 0.25  # seconds between clients: a resetting server is done long before

XA_STRING = 31
PROP_MODE_REPLACE = 0


def main():
    path = ctypes.util.find_library("X11")
    if not path:
        print("skipped: libX11 is not installed")
        return 77
    x = ctypes.CDLL(path)
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                  ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
    x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                     ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XFree.argtypes = [ctypes.c_void_p]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    display_name = os.environ.get("DISPLAY", "")

    def connect(who):
        d = x.XOpenDisplay(None)
        if not d:
            raise RuntimeError(f"{who}: the server at DISPLAY {display_name!r} does not answer")
        return d, x.XDefaultRootWindow(d), x.XInternAtom(d, NAME, 0)

    def read(d, root, atom):
        kind = ctypes.c_ulong()
        fmt = ctypes.c_int()
        count = ctypes.c_ulong()
        after = ctypes.c_ulong()
        data = ctypes.c_void_p()
        if x.XGetWindowProperty(d, root, atom, 0, 1024, 0, XA_STRING, ctypes.byref(kind), ctypes.byref(fmt),
                                ctypes.byref(count), ctypes.byref(after), ctypes.byref(data)) != 0:
            return None
        value = ctypes.string_at(data, count.value) if data.value else None
        if data.value:
            x.XFree(data)
        return value

    try:
        d, root, atom = connect("the first client")
        x.XChangeProperty(d, root, atom, XA_STRING, 8, PROP_MODE_REPLACE, VALUE, len(VALUE))
        x.XSync(d, 0)
        x.XCloseDisplay(d)
        for n in range(1, ROUNDS + 1):
            time.sleep(PAUSE)
            d, root, atom = connect(f"client {n + 1}")
            value = read(d, root, atom)
            x.XCloseDisplay(d)
            if value != VALUE:
                raise RuntimeError(f"client {n + 1} found the root window's property {NAME.decode()} "
                                   f"{'gone' if value is None else repr(value)}: the server reset when the "
                                   "clients before it had left")
    except RuntimeError as e:
        print(f"xvfb_server_test: {e}")
        return 1
    print(f"the server kept its state and answered {ROUNDS + 1} clients, one after another")
    return 0


if __name__ == "__main__":
    sys.exit(main())
