#!/usr/bin/env python3
"""Every test of the suite, those that ctest discovers in the test programs as it runs
included, has what the top-level CMakeLists gives each one: a time-out, and the suite's
scratch directory as its TMPDIR with the fixture that empties it before and checks it after.
A test registered without them would wait forever when it hangs, or write where nothing
checks it.

    test_properties_test.py BUILD_DIR CTEST SCRATCH

ctest is asked for the list in a directory of this test's own, which includes the build tree,
so that its records of this run stay out of the tree the suite runs in."""

import json
import os
import subprocess
import sys
import tempfile

FIXTURE = "qn_scratch"


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def faults(tests, scratch):
    """What each test lacks, one line per test."""
    tmpdir = "TMPDIR=" + os.path.join(scratch, "tmp")
    out = []
    for test in tests:
        props = properties(test)
        lacks = []
        if not props.get("TIMEOUT", 0) > 0:
            lacks.append("a TIMEOUT")
        if FIXTURE in props.get("FIXTURES_SETUP", []) or FIXTURE in props.get("FIXTURES_CLEANUP", []):
            pass  # the pair that makes and checks the scratch directory
        else:
            if FIXTURE not in props.get("FIXTURES_REQUIRED", []):
                lacks.append(f"the fixture {FIXTURE} (FIXTURES_REQUIRED)")
            if tmpdir not in props.get("ENVIRONMENT", []):
                lacks.append(f"{tmpdir} in its ENVIRONMENT")
        if lacks:
            out.append(f"{test['name']} lacks {', '.join(lacks)}")
    return out


def main():
    build, ctest, scratch = sys.argv[1:4]
    with tempfile.TemporaryDirectory(prefix="qn-test-properties-") as records:
        with open(os.path.join(records, "CTestTestfile.cmake"), "w") as f:
            f.write('subdirs("%s")\n' % build.replace("\\", "\\\\").replace('"', '\\"'))
        listed = subprocess.run([ctest, "--test-dir", records, "--show-only=json-v1"], capture_output=True,
                                text=True)
    if listed.returncode != 0:
        print(f"ctest could not list the tests of {build}:\n{listed.stderr}")
        return 1
    tests = json.loads(listed.stdout)["tests"]
    names = {t["name"] for t in tests}
    missing = sorted({"suite_scratch_begin", "suite_scratch_end"} - names)
    unlisted = sorted(n for n in names if n.endswith("_NOT_BUILT"))
    if missing or unlisted or listed.stderr.strip():
        # A test program that is not built, or that could not list its cases, stands in the
        # list as one placeholder (or not at all), and its cases would go unchecked.
        print(f"the list of the tests of {build} is not whole: without {missing}, programs not built {unlisted}:"
              f"\n{listed.stderr}")
        return 1
    found = faults(tests, scratch)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} of {len(tests)} tests lack what every test has (see QN_TEST_PROPERTIES in the "
              "top-level CMakeLists and qn_discover_tests in cmake/qn.cmake)")
        return 1
    print(f"all {len(tests)} tests have a time-out and the scratch directory")
    return 0


if __name__ == "__main__":
    sys.exit(main())
