#!/usr/bin/env python3
"""Lists the tests that do not fit their cost class, from the times of a ctest run.

    tools/test_room.py [--build-dir build] [--room 30] [--log FILE]

Reads each test's time from the run's log (BUILD/Testing/Temporary/LastTest.log unless --log
names another: a copy kept from an earlier run, or what ctest printed) and each test's
time-out and cost class from ctest's list of the tests in the tree (TIMEOUT and the label
cost:CLASS), and prints every test whose time-out is less than ROOM times what it took, with
the cheapest class that would give it that room. The rule the classes in the top-level
CMakeLists keep: in a whole-suite run with `ctest -j 8` on an 8-core machine at a load of about
20, in build/ and in build-sanitize/, every test has at least 30 times its time under its
time-out (15 times on a machine twice as busy), and as much when it runs alone.

The exit code is 1 when a test does not fit, 2 when the log or the list cannot be read. A
developer's tool, not a test: the times are the machine's. Standard library only.
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

LABEL = "cost:"


def times(log):
    """Each test's time in seconds, by name, from ctest's log (LastTest.log) or what ctest
    printed (a line per test: `12/345 Test #6: NAME .....   Passed   7.89 sec`)."""
    found = {}
    name = None
    for line in log.splitlines():
        printed = re.match(r"^\s*\d+/\d+ Test +#\d+: (.*?) \.+ *\S.*?([0-9.]+) sec$", line)
        if printed:
            found[printed.group(1)] = float(printed.group(2))
            continue
        started = re.match(r"^\d+/\d+ Test: (.*)$", line)
        if started:
            name = started.group(1)
            continue
        took = re.match(r"^Test time =\s*([0-9.]+) sec$", line)
        if took and name is not None:
            found[name] = float(took.group(1))
            name = None
    return found


def listed(build, ctest):
    """Each test's time-out and cost class, by name, as ctest lists them in the tree. ctest
    lists them from a directory of its own that includes the tree: even a listing replaces
    the log of the run in the tree it runs in, which may be the run being read, or going on."""
    with tempfile.TemporaryDirectory(prefix="qn-test-room-") as records:
        with open(os.path.join(records, "CTestTestfile.cmake"), "w") as f:
            f.write('subdirs("%s")\n' % os.path.abspath(build).replace("\\", "\\\\").replace('"', '\\"'))
        out = subprocess.run([ctest, "--test-dir", records, "--show-only=json-v1"], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f"ctest could not list the tests of {build}: {out.stderr.strip()}")
    tests = {}
    for test in json.loads(out.stdout)["tests"]:
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        classes = [l[len(LABEL):] for l in props.get("LABELS", []) if l.startswith(LABEL)]
        tests[test["name"]] = (float(props.get("TIMEOUT", 0)), classes[0] if classes else None)
    return tests


def misfits(took, tests, room):
    """(name, class, seconds, time-out, the cheapest class that fits or None) for each test
    whose time-out is less than room times its time, slowest first."""
    timeouts = {}
    for timeout, cls in tests.values():
        if cls is not None:
            timeouts[cls] = timeout
    out = []
    for name, seconds in took.items():
        if name not in tests:
            continue  # a test of an earlier build, gone since
        timeout, cls = tests[name]
        if timeout >= room * seconds:
            continue
        fitting = sorted((t, c) for c, t in timeouts.items() if t >= room * seconds)
        out.append((name, cls, seconds, timeout, fitting[0][1] if fitting else None))
    return sorted(out, key=lambda m: -m[2])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default="build")
    parser.add_argument("--room", type=float, default=30.0,
                        help="how many times its time a test's time-out must be (default 30)")
    parser.add_argument("--log", help="the run's ctest log, or what ctest printed "
                                      "(default BUILD/Testing/Temporary/LastTest.log)")
    parser.add_argument("--ctest", default="ctest")
    args = parser.parse_args()
    log = args.log or os.path.join(args.build_dir, "Testing", "Temporary", "LastTest.log")
    try:
        with open(log, errors="replace") as f:
            took = times(f.read())
        tests = listed(args.build_dir, args.ctest)
    except (OSError, RuntimeError, ValueError) as e:
        print(f"test_room: {e}", file=sys.stderr)
        return 2
    if not took:
        print(f"test_room: {log} holds no test's time", file=sys.stderr)
        return 2
    found = misfits(took, tests, args.room)
    for name, cls, seconds, timeout, fits in found:
        move = f"fits {fits}" if fits else "fits no class"
        print(f"{name}: {seconds:.1f} s of {timeout:g} s in {cls or 'no class'} ({timeout / seconds:.1f} times), {move}")
    print(f"{len(found)} of {len(took)} tests run have less than {args.room:g} times their time under their time-out")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
