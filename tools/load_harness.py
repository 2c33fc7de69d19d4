#!/usr/bin/env python3
"""Runs the whole ctest suite while the machine is kept busy, to find tests whose verdict
depends on the machine's speed.

    tools/load_harness.py [--runs N] [--build-dir build] [options] [-- ctest arguments]

A developer's machine is rarely idle while the suite runs: compilers, a browser, an editor
indexing. CPU spinners alone do not reproduce that (they yield the caches and the memory bus
that compilers take), so beside each run of the suite the harness keeps up:

  - a parallel build of the project in a scratch copy of the tree, with the compiler cache
    off (CCACHE_DISABLE=1), started again from clean each time it finishes;
  - CPU spinners, one per core by default;
  - a writer that writes files and syncs them to disk.

The load starts before the suite and is given a warm-up, so the load average has risen when
the first test starts. Each failure is printed as ctest reports it, with the time it was seen;
each run ends with its wall time and the load average seen during it (sampled every few
seconds). The exit code is 1 when any run had a failure. Standard library only; the tree in
--build-dir must be built already (./setup.sh).
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# "  5/1448 Test   #100: fuzz_build ........***Timeout 903.01 sec", as ctest prints each result.
RESULT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.*\s*(\*+\S.*?|Passed)\s+([\d.]+) sec")


def stamp():
    return time.strftime("%H:%M:%S", time.gmtime())


def spinner_code():
    return "while True:\n    pass\n"


def writer_code(directory, megabytes):
    # Four files in turn, each written whole and synced: the disk stays busy, its use bounded.
    return (
        "import os\n"
        f"d = {directory!r}\n"
        "block = os.urandom(1 << 20)\n"
        "i = 0\n"
        "while True:\n"
        "    path = os.path.join(d, 'write%d' % (i % 4))\n"
        "    with open(path, 'wb') as f:\n"
        f"        for _ in range({megabytes}):\n"
        "            f.write(block)\n"
        "            f.flush()\n"
        "            os.fsync(f.fileno())\n"
        "    i += 1\n"
    )


class Load:
    """The busy machine: a build loop, spinners and a writer, each in a process group of its
    own so that stopping it ends the compilers under it too."""

    def __init__(self, scratch, compile_jobs, spinners, write_mb):
        self.scratch = scratch
        self.compile_jobs = compile_jobs
        self.spinners = spinners
        self.write_mb = write_mb
        self.procs = []

    def _start(self, cmd, cwd, env=None, log=None):
        out = open(log, "ab") if log else subprocess.DEVNULL
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                             start_new_session=True)
        self.procs.append(p)
        return p

    def prepare(self):
        """A copy of the tracked files, configured without the compiler cache."""
        listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT, stdout=subprocess.PIPE,
                                text=True, check=True).stdout.splitlines()
        tree = os.path.join(self.scratch, "tree")
        for rel in listed:
            src = os.path.join(ROOT, rel)
            if rel.startswith("build") or not os.path.isfile(src):
                continue
            dst = os.path.join(tree, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copy2(src, dst)
        env = dict(os.environ, CCACHE_DISABLE="1")
        out = subprocess.run(["cmake", "-S", ".", "-B", "build", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                             cwd=tree, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if out.returncode != 0:
            sys.exit("load_harness: the scratch tree does not configure:\n" + out.stdout[-3000:])
        self.tree, self.env = tree, env

    def start(self):
        # The build starts again from clean whenever it ends, so compilers run for the whole suite.
        loop = (f"while true; do cmake --build build -j {self.compile_jobs} >/dev/null 2>&1; "
                "cmake --build build --target clean >/dev/null 2>&1; done")
        self._start(["bash", "-c", loop], self.tree, self.env)
        for _ in range(self.spinners):
            self._start([sys.executable, "-c", spinner_code()], self.scratch)
        if self.write_mb > 0:
            self._start([sys.executable, "-c", writer_code(self.scratch, self.write_mb)], self.scratch)

    def stop(self):
        # A termination first: ninja runs each compiler in a process group of its own and ends
        # them itself when it is told to stop, which a kill would not let it do.
        for sig in (signal.SIGTERM, signal.SIGKILL):
            for p in self.procs:
                try:
                    os.killpg(p.pid, sig)
                except ProcessLookupError:
                    pass
            deadline = time.monotonic() + 10
            while time.monotonic() < deadline and any(p.poll() is None for p in self.procs):
                time.sleep(0.1)
        for p in self.procs:
            p.wait()
        self.procs = []


class LoadSampler(threading.Thread):
    """The one-minute load average every few seconds while a run lasts."""

    def __init__(self, every=5.0):
        super().__init__(daemon=True)
        self.every = every
        self.samples = []
        self.done = threading.Event()

    def run(self):
        while not self.done.wait(self.every):
            self.samples.append(os.getloadavg()[0])

    def figures(self):
        s = self.samples or [os.getloadavg()[0]]
        return min(s), sum(s) / len(s), max(s)


def run_suite(index, build_dir, ctest_jobs, extra, log_path):
    """One run of the suite: prints each failure as it is seen; answers (failures, wall, loads)."""
    cmd = ["ctest", "--test-dir", build_dir, "--output-on-failure", "-j", str(ctest_jobs)] + extra
    sampler = LoadSampler()
    sampler.start()
    started = time.monotonic()
    failures = []
    with open(log_path, "w") as log:
        proc = subprocess.Popen(cmd, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                errors="replace")
        for line in proc.stdout:
            log.write(line)
            log.flush()  # the log shows how far a long run has come
            m = RESULT.match(line)
            status = m.group(2).strip("*").strip() if m else ""
            if m and status != "Passed" and not status.startswith(("Skipped", "Not Run (Disabled)")):
                at = time.monotonic() - started
                failures.append(m.group(1))
                print(f"  run {index}: FAILED {m.group(1)} ({status}, {m.group(3)} s) "
                      f"at {stamp()} UTC, {at:.0f} s into the run, load {os.getloadavg()[0]:.1f}", flush=True)
        proc.wait()
    wall = time.monotonic() - started
    sampler.done.set()
    sampler.join()
    if proc.returncode != 0 and not failures:
        failures.append(f"ctest exit code {proc.returncode}")
        print(f"  run {index}: ctest ended with exit code {proc.returncode} and no failed test (see {log_path})")
    return failures, wall, sampler.figures()


def main():
    cores = os.cpu_count() or 2
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     epilog="Arguments after -- go to ctest (for example -R Matchbox or -LE fuzz).")
    parser.add_argument("--runs", type=int, default=3, help="runs of the suite, one after another (default 3)")
    parser.add_argument("--build-dir", default=os.path.join(ROOT, "build"), help="the built tree to test (default build/)")
    parser.add_argument("--ctest-jobs", type=int, default=cores, help=f"ctest -j (default {cores}, as ./test.sh)")
    parser.add_argument("--compile-jobs", type=int, default=cores, help=f"the scratch build's -j (default {cores})")
    parser.add_argument("--spinners", type=int, default=cores, help=f"CPU spinners (default {cores})")
    parser.add_argument("--write-mb", type=int, default=64, help="size of each file the writer syncs (0: no writer)")
    parser.add_argument("--warmup", type=float, default=60.0, help="seconds of load before the first run (default 60)")
    parser.add_argument("--scratch", help="where the scratch tree goes (default: a temporary directory)")
    parser.add_argument("--logs", default=None, help="directory for each run's ctest output (default: the scratch)")
    parser.add_argument("--no-load", action="store_true", help="run the suite on the machine as it is")
    args, extra = parser.parse_known_args()
    if extra and extra[0] == "--":
        extra = extra[1:]
    build_dir = os.path.abspath(args.build_dir)
    if not os.path.isfile(os.path.join(build_dir, "CTestTestfile.cmake")):
        sys.exit(f"load_harness: {build_dir} is not a built tree with tests (run ./setup.sh first)")

    scratch = args.scratch or tempfile.mkdtemp(prefix="qn-load-")
    os.makedirs(scratch, exist_ok=True)
    logs = args.logs or scratch
    os.makedirs(logs, exist_ok=True)
    if args.no_load and not args.scratch and logs != scratch:
        os.rmdir(scratch)  # nothing goes there
    load = Load(scratch, args.compile_jobs, args.spinners, args.write_mb)

    def stop(signum, frame):
        load.stop()
        sys.exit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGHUP, stop)
    signal.signal(signal.SIGINT, stop)

    summary = []
    try:
        if not args.no_load:
            print(f"{stamp()} UTC: copying and configuring the scratch tree in {scratch}", flush=True)
            load.prepare()
            load.start()
            print(f"{stamp()} UTC: load up ({args.compile_jobs} compile jobs, cache off; {args.spinners} spinners; "
                  f"writer {args.write_mb} MB files); {args.warmup:.0f} s warm-up", flush=True)
            time.sleep(args.warmup)
        for i in range(1, args.runs + 1):
            log_path = os.path.join(logs, f"ctest-run{i}.log")
            print(f"{stamp()} UTC: run {i} of {args.runs} starts, load {os.getloadavg()[0]:.1f} on {cores} cores",
                  flush=True)
            failures, wall, (low, mean, high) = run_suite(i, build_dir, args.ctest_jobs, extra, log_path)
            line = (f"run {i}: {'no failure' if not failures else str(len(failures)) + ' failed: ' + ', '.join(failures)}"
                    f"; wall {wall:.0f} s; load average {mean:.1f} (from {low:.1f} to {high:.1f}) on {cores} cores"
                    f"; log {log_path}")
            print(line, flush=True)
            summary.append((failures, line))
    finally:
        load.stop()
        if not args.scratch and os.path.isdir(scratch):
            shutil.rmtree(os.path.join(scratch, "tree"), ignore_errors=True)
            for name in os.listdir(scratch):
                if name.startswith("write"):
                    os.remove(os.path.join(scratch, name))

    print("summary:")
    for _, line in summary:
        print("  " + line)
    return 1 if any(f for f, _ in summary) else 0


if __name__ == "__main__":
    sys.exit(main())
