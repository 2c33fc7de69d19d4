#!/usr/bin/env python3
"""Plays a person at a terminal: an interactive bash on a pseudo-terminal of its own session,
as a terminal window starts it, given these steps in order:

    type TEXT       types TEXT and Enter
    wait-file PATH  waits until PATH is there
    wait-text REGEX waits until what the terminal has shown matches REGEX (what is typed is
                    shown too: a pattern that the typed line does not match waits for
                    what a command printed)
    ctrl-c          types Ctrl-C
    close           closes the terminal, as closing its window does (the kernel hangs the
                    terminal up, and the shell passes the hang-up to its jobs), and waits
                    for the shell to end
    touch PATH      makes the file PATH

    terminal.py [--bound SECONDS] STEP...

After the last step the terminal is closed if it is still open, and what the session
started, in the background or left behind, is given the bound to end: this process adopts
every orphan of it (a child subreaper), so nothing the session started outlives the run
unseen. A wait past the bound, or a process still running then, fails (exit 1, every such
process killed); what the terminal showed is printed either way."""

import ctypes
import fcntl
import os
import pty
import re
import select
import signal
import sys
import termios
import time

PR_SET_CHILD_SUBREAPER = 36


class Terminal:
    def __init__(self, bound):
        self.bound = bound
        self.shown = b""
        self.master, slave = pty.openpty()
        self.shell = os.fork()
        if self.shell == 0:
            os.close(self.master)
            os.setsid()
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
            for fd in (0, 1, 2):
                os.dup2(slave, fd)
            if slave > 2:
                os.close(slave)
            for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE):
                signal.signal(sig, signal.SIG_DFL)
            signal.pthread_sigmask(signal.SIG_SETMASK, [])
            env = dict(os.environ, PS1="$ ", TERM="dumb")
            os.execvpe("bash", ["bash", "--norc", "--noprofile", "-i"], env)
        os.close(slave)
        self.shell_status = None

    def read(self, seconds):
        """What the terminal shows for up to SECONDS, kept in self.shown."""
        if self.master is None:
            time.sleep(seconds)
            return
        ready, _, _ = select.select([self.master], [], [], seconds)
        if ready:
            try:
                self.shown += os.read(self.master, 65536)
            except OSError:  # the shell has ended and the terminal is hung up
                time.sleep(seconds)

    def until(self, what, done):
        deadline = time.monotonic() + self.bound
        while not done():
            if time.monotonic() > deadline:
                raise TimeoutError(f"{what}: not within {self.bound} s")
            self.read(0.05)
            self.reap()

    def type(self, data):
        os.write(self.master, data)

    def close(self):
        if self.master is not None:
            os.close(self.master)
            self.master = None
        self.until("the shell ending once its terminal closed", lambda: self.shell_status is not None)

    def reap(self):
        """Reaps the shell and every orphan of the session that has ended."""
        while True:
            try:
                pid, status = os.waitpid(-1, os.WNOHANG)
            except ChildProcessError:
                return
            if pid == 0:
                return
            if pid == self.shell:
                self.shell_status = status

    def children(self):
        out = []
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        fields = f.read().rsplit(")", 1)[1].split()
                except OSError:
                    continue
                if int(fields[1]) == os.getpid():
                    out.append(int(entry))
        return out


def describe(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            words = f.read().split(b"\0")
    except OSError:
        return str(pid)
    return f"{pid} {b' '.join(words).decode(errors='replace').strip()}"


def main():
    args = sys.argv[1:]
    bound = 600.0
    if args[:1] == ["--bound"]:
        bound = float(args[1])
        args = args[2:]
    steps = []
    while args:
        if args[0] in ("ctrl-c", "close"):
            steps.append((args[0], None))
            args = args[1:]
        elif args[0] in ("type", "wait-file", "wait-text", "touch") and len(args) >= 2:
            steps.append((args[0], args[1]))
            args = args[2:]
        else:
            sys.exit(f"terminal.py: unknown step {args[0]!r}\n{__doc__}")

    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit(f"terminal.py: cannot adopt the session's orphans: {os.strerror(ctypes.get_errno())}")
    term = Terminal(bound)
    failure = None
    try:
        for step, arg in steps:
            if step == "type":
                term.type(arg.encode() + b"\n")
            elif step == "ctrl-c":
                term.type(b"\x03")
            elif step == "wait-file":
                term.until(f"waiting for {arg}", lambda: os.path.exists(arg))
            elif step == "wait-text":
                pattern = re.compile(arg.encode())
                term.until(f"waiting for the terminal to show {arg!r}", lambda: pattern.search(term.shown))
            elif step == "touch":
                open(arg, "a").close()
            elif step == "close":
                term.close()
        term.close()
        term.until("waiting for what the session started to end", lambda: not term.children())
    except TimeoutError as e:
        failure = str(e)
    # What is left is killed, and what that leaves orphaned in turn.
    for _ in range(100):
        left = term.children()
        if not left:
            break
        for pid in left:
            failure = (failure or "processes were left") + f"\n  still running: {describe(pid)}"
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)
        term.reap()
    sys.stdout.write("--- the terminal showed:\n" + term.shown.decode(errors="replace").replace("\r\n", "\n") + "\n---\n")
    if failure:
        print(f"terminal.py: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
