#!/usr/bin/env python3
"""Runs a command as a parent that does not leave the signals at their defaults runs it: a
hang-up, an interrupt and a termination ignored (as nohup, or a shell's background job,
leaves some of them) and blocked. A test that relies on a signal reaching its program must
set what it needs itself; ctest resets every signal for the tests it starts, so only a run
like this one shows a test that inherits them.

    signals_ignored.py COMMAND [ARG...]"""

import os
import signal
import sys

if len(sys.argv) < 2:
    sys.exit("usage: signals_ignored.py COMMAND [ARG...]")
NAMED = (signal.SIGHUP, signal.SIGINT, signal.SIGTERM)
for sig in NAMED:
    signal.signal(sig, signal.SIG_IGN)
signal.pthread_sigmask(signal.SIG_BLOCK, NAMED)
os.execvp(sys.argv[1], sys.argv[1:])
