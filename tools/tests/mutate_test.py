#!/usr/bin/env python3
"""What tools/mutate.py reports: each mutant as killed, survived or not compiled, the kill rate
over those that built, and the cap on the processes it runs at once; and the page-crossing
cycles it drops."""

import os
import sys
import tempfile
import unittest
from types import SimpleNamespace
from unittest import mock

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import mutate  # noqa: E402


class FakeScratch:
    """A scratch tree whose build and tests answer as told, with a real file to mutate."""

    def __init__(self, directory, builds, passes):
        self.dir, self.builds, self.passes = directory, builds, passes
        self.seen_while_built = None

    def build(self):
        with open(os.path.join(self.dir, "f.cpp")) as f:
            self.seen_while_built = f.read()
        return SimpleNamespace(returncode=0 if self.builds else 1)

    def test(self, names):
        return self.passes

    def write(self, path, lines):
        with open(os.path.join(self.dir, path), "w") as f:
            f.writelines(lines)


class Outcomes(unittest.TestCase):
    def test_each_mutant_is_one_of_three_and_the_file_is_restored(self):
        original, mutated = ["a < b;\n"], ["a >= b;\n"]
        mutant = mutate.Mutant("f.cpp", 1, "flip a comparison", original, mutated)
        for builds, passes, outcome in [(False, False, mutate.NOT_COMPILED), (False, True, mutate.NOT_COMPILED),
                                        (True, False, mutate.KILLED), (True, True, mutate.SURVIVED)]:
            with self.subTest(builds=builds, passes=passes), tempfile.TemporaryDirectory() as d:
                scratch = FakeScratch(d, builds, passes)
                scratch.write("f.cpp", original)
                self.assertEqual(mutate.check(scratch, mutant, None), outcome)
                self.assertEqual(scratch.seen_while_built, "a >= b;\n")
                with open(os.path.join(d, "f.cpp")) as f:
                    self.assertEqual(f.read(), "a < b;\n")

    def test_the_closing_line_keeps_the_outcomes_apart(self):
        for counts, line in [
            ({mutate.KILLED: 6, mutate.SURVIVED: 2, mutate.NOT_COMPILED: 12},
             "20 mutants run: 6 killed, 2 survived, 12 not compiled (kill rate 75.0% of those that built)"),
            ({mutate.KILLED: 0, mutate.SURVIVED: 0, mutate.NOT_COMPILED: 3},
             "3 mutants run: 0 killed, 0 survived, 3 not compiled (kill rate none built)"),
        ]:
            with self.subTest(counts=counts):
                self.assertEqual(mutate.summary(counts), line)


class PageCross(unittest.TestCase):
    def test_each_page_cross_and_indexed_read_loses_its_cycle_alone(self):
        for line, mutants in [
            ("  add_cycles(g, 31 + page_cross(classes, c.y));\n", ["  add_cycles(g, 31 + 0);\n"]),
            ("  add_cycles(g, (page_cross(EXIT_TABLE, c.y) ? 61 : 59) + 1);\n", ["  add_cycles(g, (0 ? 61 : 59) + 1);\n"]),
            ("  k = 66 + page_cross(A, s) + page_cross(abs_index(B, 2), i);  // page_cross(C, y)\n",
             ["  k = 66 + 0 + page_cross(abs_index(B, 2), i);  // page_cross(C, y)\n",
              "  k = 66 + page_cross(A, s) + 0;  // page_cross(C, y)\n"]),
            ("    c.a = nz(c, read_indexed(g, items, c.y));\n", ["    c.a = nz(c, read_offset(g, items, c.y));\n"]),
            ("inline uint64_t page_cross(uint16_t base, uint8_t index) { return 0; }\n", []),
            ("    c.a = read_offset(g, items, c.y);\n", []),
        ]:
            with self.subTest(line=line):
                found = mutate.drop_page_cross(line)
                self.assertEqual([name for name, _ in found], ["drop a page-cross cycle"] * len(mutants))
                self.assertEqual([lines[0] for _, lines in found], mutants)


class JobCap(unittest.TestCase):
    def test_option_then_environment_then_cores(self):
        for option, env, cap in [("3", "5", 3), (None, "5", 5), (None, None, os.cpu_count() or 2)]:
            with self.subTest(option=option, env=env):
                environ = {k: v for k, v in os.environ.items() if k != "QN_MAX_JOBS"}
                if env is not None:
                    environ["QN_MAX_JOBS"] = env
                with mock.patch.dict(os.environ, environ, clear=True):
                    self.assertEqual(mutate.job_cap(option), cap)

    def test_a_cap_below_one_or_not_a_number_stops_the_run(self):
        for option in ["0", "-2", "many"]:
            with self.subTest(option=option), self.assertRaises(SystemExit) as stop:
                mutate.job_cap(option)
            self.assertIn("at least 1", str(stop.exception.code))


if __name__ == "__main__":
    unittest.main()
