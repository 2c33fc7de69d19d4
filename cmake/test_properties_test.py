#!/usr/bin/env python3
"""Every test of the suite, those that ctest discovers in the test programs as it runs
included, has what the top-level CMakeLists gives each one: the time-out of its cost class,
given by the class (qn_add_test, qn_test_properties and qn_discover_tests label the test
cost:CLASS as they give it, and leave the label out where a TIMEOUT is among the properties
given to them), and the suite's scratch directory as its TMPDIR with the fixture that empties
it before and checks it after. A test registered without them would wait
forever when it hangs, or write where nothing checks it; one with a time-out of its own, even
one that equals a class's here, would not follow QN_TEST_TIMEOUT_SCALE nor a change of its
class, and a slow test left in a quick class (a name in a class that no longer names a test)
would stop at a time-out made for quick tests.

    test_properties_test.py BUILD_DIR CTEST SCRATCH COST_CLASSES

COST_CLASSES is the JSON file that qn_write_test_cost_classes (cmake/qn.cmake) writes: each
class's time-out in this tree and the names of its tests, `*` standing for any text.

ctest is asked for the list in a directory of this test's own, which includes the build tree,
so that its records of this run stay out of the tree the suite runs in."""

import json
import os
import re
import subprocess
import sys
import tempfile

FIXTURE = "qn_scratch"
LABEL = "cost:"


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def pattern(name):
    """A class's test name as a regular expression: every character as itself but `*`."""
    return re.compile(".*".join(re.escape(part) for part in name.split("*")))


def class_of(name, classes):
    """The test's cost class: the first that names it, else the last, which names none."""
    for c in classes:
        if any(pattern(p).fullmatch(name) for p in c["tests"]):
            return c
    return classes[-1]


def faults(tests, scratch, classes):
    """What each test lacks, one line per test, and then the class names that name no test."""
    tmpdir = "TMPDIR=" + os.path.join(scratch, "tmp")
    out = []
    for test in tests:
        props = properties(test)
        lacks = []
        mine = class_of(test["name"], classes)
        label = LABEL + mine["class"]
        labels = [l for l in props.get("LABELS", []) if l.startswith(LABEL)]
        timeout = props.get("TIMEOUT", 0)
        if labels != [label]:
            lacks.append(f"the label {label} of its cost class, which qn_add_test, qn_test_properties and "
                         f"qn_discover_tests give with the class's time-out and leave out where a TIMEOUT is "
                         f"given to them (it has {labels or 'none'})")
        if not timeout > 0:
            lacks.append("a TIMEOUT")
        elif timeout != mine["timeout"]:
            lacks.append(f"the time-out of its cost class {mine['class']}, {mine['timeout']} s (it has {timeout:g} s)")
        if FIXTURE in props.get("FIXTURES_SETUP", []) or FIXTURE in props.get("FIXTURES_CLEANUP", []):
            pass  # the pair that makes and checks the scratch directory
        else:
            if FIXTURE not in props.get("FIXTURES_REQUIRED", []):
                lacks.append(f"the fixture {FIXTURE} (FIXTURES_REQUIRED)")
            if tmpdir not in props.get("ENVIRONMENT", []):
                lacks.append(f"{tmpdir} in its ENVIRONMENT")
        if lacks:
            out.append(f"{test['name']} lacks {', '.join(lacks)}")
    for c in classes:
        for name in c["tests"]:
            if not any(pattern(name).fullmatch(t["name"]) for t in tests):
                out.append(f"the cost class {c['class']} names {name!r}, which is no test's name")
    return out


def main():
    build, ctest, scratch, cost_classes = sys.argv[1:5]
    with open(cost_classes) as f:
        classes = json.load(f)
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
    found = faults(tests, scratch, classes)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} faults among {len(tests)} tests (see QN_TEST_PROPERTIES and the cost classes in "
              "the top-level CMakeLists, and qn_add_test, qn_discover_tests and qn_test_properties in cmake/qn.cmake)")
        return 1
    print(f"all {len(tests)} tests have their cost class's time-out and the scratch directory")
    return 0


if __name__ == "__main__":
    sys.exit(main())
