#!/usr/bin/env python3
"""Mutation check for native routine files and the console units.

    tools/mutate.py qn-core/src/routines/title.cpp [more files] [--tests REGEX] [--jobs N] [--max-jobs N]
    tools/mutate.py qn-apu/src/apu.cpp qn-apu/src/dmc.cpp

Makes single-point changes to the files, one mutant at a time, each in a scratch copy of the
tree: flips a comparison, drops a cycle addition or moves it by one, drops an indexed read's
page-crossing cycle, swaps + 1 and - 1, drops a flag update or a RAM write, moves a cycle
addition past the next statement, or returns early.
Files of the audio and picture units (qn-apu, qn-ppu) also get their numeric constants nudged
(integers by one, fractions by a thousandth), their rounding changed, and single assignments
dropped: their faults are in formulas rather than in cycle counts. Each mutant is rebuilt (only
the changed file recompiles) and the tests of the files' library whose names match REGEX run
against it. A mutant the tests still pass is a survivor: either a fault no test sees, or a
change that cannot alter behaviour. A mutant that does not compile is neither killed nor
survived: it is counted apart, and the kill rate is taken over the mutants that built.
Survivors are printed with their file, line and change; the exit code is 1 when there are any.

--max-jobs (or QN_MAX_JOBS) caps the processes it runs at once, compilers included, for a
machine shared with other work; the default is one per core.

Not part of ./test.sh: a run takes minutes. Standard library only.
"""

import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The library whose tests judge the mutants; set from the files given.
LIBRARY = "qn-core"
# Libraries whose files also get the constant, rounding and assignment mutants.
UNIT_LIBRARIES = ("qn-apu", "qn-ppu")


def test_target():
    return LIBRARY.replace("-", "_") + "_tests"


def test_binary():
    return os.path.join("build", LIBRARY, test_target())


@dataclass
class Mutant:
    path: str  # relative to the tree
    line: int  # 1-based
    rule: str
    original: list  # the file's lines
    lines: list  # the mutated file's lines

    def describe(self):
        before = self.original[self.line - 1].strip()
        if len(self.lines) < len(self.original):
            after = "(removed)"
        elif len(self.lines) > len(self.original):
            after = before + " " + self.lines[self.line].strip()
        else:
            after = self.lines[self.line - 1].strip()
        return f"{self.path}:{self.line}: {self.rule}: {before}  ->  {after}"


# --- mutation rules ------------------------------------------------------------------------
#
# Each rule looks at one line and answers the replacement lines for it (one list per mutant).

COMPARISONS = [(" == ", " != "), (" != ", " == "), (" < ", " >= "), (" >= ", " < "), (" > ", " <= "),
               (" <= ", " > "), (" <= ", " < "), (" >= ", " > "), (" < ", " <= "), (" > ", " >= ")]
CYCLES = re.compile(r"(add_cycles\(g, |(?<![\w.])s \+= |cycles \+= )(\d+)")
PLUS_MINUS = re.compile(r" ([+-]) 1\b")
FLAG_UPDATE = re.compile(r"\bnz\((c|g\.cpu), ")
RAM_WRITE = re.compile(r"^\s*(set_ram|inc_ram|dec_ram|write|push|push_word|drop_word|redirect)\(")
STATEMENT = re.compile(r"^\s*[^/\s].*;\s*(//.*)?$")
ENTRY_ROW = re.compile(r'^(\s*\{"[^"]+", [\w:]+, )(\d+)(, 0x)')


def code_part(line):
    return line.split("//", 1)[0]


def flip_comparisons(line):
    code = code_part(line)
    out = []
    for old, new in COMPARISONS:
        start = 0
        while (at := code.find(old, start)) >= 0:
            out.append(line[:at] + new + line[at + len(old):])
            start = at + 1
    return [("flip a comparison", [m]) for m in out]


def change_cycles(line):
    out = []
    for m in CYCLES.finditer(code_part(line)):
        n = int(m.group(2))
        for d in (1, -1):
            if n + d < 0:
                continue
            out.append(("cycle count %+d" % d, [line[:m.start(2)] + str(n + d) + line[m.end(2):]]))
    m = ENTRY_ROW.match(line)
    if m:
        n = int(m.group(2))
        for d in (1, -1):
            if n + d >= 0:
                out.append(("entry cycles %+d" % d, [line[:m.start(2)] + str(n + d) + line[m.end(2):]]))
    if CYCLES.search(code_part(line)) and code_part(line).strip().endswith(";") and \
            code_part(line).strip().startswith(("add_cycles", "s +=")):
        out.append(("drop a cycle addition", []))
    return out


def swap_plus_minus(line):
    code = code_part(line)
    out = []
    for m in PLUS_MINUS.finditer(code):
        other = "-" if m.group(1) == "+" else "+"
        out.append(("swap + 1 and - 1", [line[:m.start(1)] + other + line[m.end(1):]]))
    return out


def drop_flag_update(line):
    code = code_part(line)
    out = []
    for m in FLAG_UPDATE.finditer(code):
        # nz(c, X) -> (X): the value without its N and Z.
        out.append(("drop a flag update", [line[:m.start()] + "(" + line[m.end():]]))
    stripped = code.strip()
    if stripped.startswith(("set_flag(", "compare(", "bit(")) and stripped.endswith(";"):
        out.append(("drop a flag update", []))
    return out


def drop_ram_write(line):
    code = code_part(line)
    if RAM_WRITE.match(code) and code.strip().endswith(";"):
        return [("drop a write", [])]
    if re.match(r"^\s*zero\(g, ", code):
        return [("drop a write", [])]
    return []


def closing_paren(text, open_at):
    """The index of the parenthesis that closes the one at open_at, or None."""
    depth = 0
    for i in range(open_at, len(text)):
        depth += {"(": 1, ")": -1}.get(text[i], 0)
        if depth == 0:
            return i
    return None


def drop_page_cross(line):
    """An indexed read's page-crossing cycle dropped: page_cross(...) as 0, and read_indexed,
    which adds that cycle, as read_offset, which does not."""
    code = code_part(line)
    if code.lstrip().startswith("inline"):
        return []  # the helpers' own definitions
    out = []
    for m in re.finditer(r"\bpage_cross\(", code):
        end = closing_paren(code, m.end() - 1)
        if end is not None:
            out.append(("drop a page-cross cycle", [line[:m.start()] + "0" + line[end + 1:]]))
    for m in re.finditer(r"\bread_indexed\(", code):
        out.append(("drop a page-cross cycle", [line[:m.start()] + "read_offset(" + line[m.end():]]))
    return out


NUMBER = re.compile(r"(?<![\w.])(\d+\.\d+(?:e-?\d+)?f?|0x[0-9A-Fa-f]+u?|\d+u?)(?![\w.])")
ROUNDING = [("std::round(", "std::trunc("), ("std::round(", "std::floor("), ("std::lround(", "std::lrint("),
            ("std::floor(", "std::ceil("), ("std::ceil(", "std::floor(")]
ASSIGNMENT = re.compile(r"^\s*([\w.\[\]()>*-]+\s*(=|\+=|-=|\*=|/=|\|=|&=|\^=|<<=|>>=)\s.*|(\+\+|--)[\w.\[\]>-]+|"
                        r"[\w.\[\]>-]+(\+\+|--));\s*$")


def change_constants(line):
    code = code_part(line)
    if code.lstrip().startswith(("case ", "static_assert")):
        return []
    out = []
    for m in NUMBER.finditer(code):
        text = m.group(1)
        if "." in text:
            suffix = "f" if text.endswith("f") else ""
            value = float(text.rstrip("f"))
            for factor in (1.001, 0.999):
                new = "%.10g" % (value * factor)
                if "." not in new and "e" not in new:
                    new += ".0"
                out.append(("nudge a constant", [line[:m.start(1)] + new + suffix + line[m.end(1):]]))
            continue
        suffix = "u" if text.endswith("u") else ""
        digits = text.rstrip("u")
        value = int(digits, 16) if digits.startswith("0x") else int(digits)
        if value < 2 and not digits.startswith("0x"):
            continue  # 0 and 1 are mostly indices, counts and shifts by one: the other rules cover them
        for d in (1, -1):
            if value + d < 0:
                continue
            new = ("0x%X" % (value + d)) if digits.startswith("0x") else str(value + d)
            out.append(("nudge a constant", [line[:m.start(1)] + new + suffix + line[m.end(1):]]))
    return out


def change_rounding(line):
    code = code_part(line)
    return [("change the rounding", [line.replace(old, new, 1)]) for old, new in ROUNDING if old in code]


def drop_assignment(line):
    code = code_part(line)
    if not ASSIGNMENT.match(code) or code.lstrip().startswith(("return", "const ", "auto ", "uint", "int", "float",
                                                               "double", "bool", "size_t")):
        return []
    # An empty block rather than a removed line, so that an unbraced if keeps its body.
    indent = len(line) - len(line.lstrip())
    return [("drop an assignment", [" " * indent + "{}\n"])]


RULES = [flip_comparisons, change_cycles, swap_plus_minus, drop_flag_update, drop_ram_write, drop_page_cross]
UNIT_RULES = RULES + [change_constants, change_rounding, drop_assignment]


def moves_and_returns(lines, i):
    """Mutants spanning two lines: a cycle addition moved past the next statement, and an early
    return right after it."""
    line = lines[i]
    code = code_part(line).strip()
    if not code.startswith("add_cycles(") or not code.endswith(";"):
        return []
    out = []
    indent = len(line) - len(line.lstrip())
    if i + 1 < len(lines):
        nxt = lines[i + 1]
        same_block = len(nxt) - len(nxt.lstrip()) == indent
        if same_block and STATEMENT.match(nxt) and not code_part(nxt).strip().startswith(("return", "}")):
            out.append(("move a cycle addition past the next statement", i, [nxt, line]))
    out.append(("return early", i, [line, " " * indent + "return;\n"]))
    return out


def in_routine_body(lines, i):
    """Lines inside function bodies of the routines, not includes, comments or declarations."""
    code = code_part(lines[i]).strip()
    return bool(code) and not code.startswith(("#", "namespace", "using", "}", "//"))


def mutants_of(path):
    with open(os.path.join(ROOT, path)) as f:
        original = f.readlines()
    found = []
    for i, line in enumerate(original):
        if not in_routine_body(original, i):
            continue
        for rule in (UNIT_RULES if path.split(os.sep)[0] in UNIT_LIBRARIES else RULES):
            for name, replacement in rule(line):
                found.append(Mutant(path, i + 1, name, original, original[:i] + replacement + original[i + 1:]))
        for name, at, replacement in moves_and_returns(original, i):
            found.append(Mutant(path, at + 1, name, original, original[:at] + replacement + original[at + 2 if "move" in name else at + 1:]))
    return found


# --- running -------------------------------------------------------------------------------


def run(cmd, cwd, env=None, timeout=None):
    return subprocess.run(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                          timeout=timeout)


def tracked_files():
    out = run(["git", "ls-files", "-co", "--exclude-standard"], ROOT)
    if out.returncode != 0:
        sys.exit("mutate: not a git checkout: " + out.stdout.strip())
    return [p for p in out.stdout.splitlines() if not p.startswith("build")]


class Scratch:
    """A copy of the tree with its own build of the library's tests."""

    def __init__(self, base, index, files, build_jobs):
        self.dir = os.path.join(base, "tree%d" % index)
        for rel in files:
            src = os.path.join(ROOT, rel)
            if not os.path.isfile(src):
                continue
            dst = os.path.join(self.dir, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copy2(src, dst)
        self.build_jobs = build_jobs
        # Seconds a mutant's test run may take before it counts as hanging; set from the
        # unmutated run, so a hang costs a few baseline runs rather than ten minutes.
        self.test_timeout = 600
        self.env = dict(os.environ)
        # The tests read the shared fixtures beside the real checkout.
        self.env.setdefault("QN_SHARED_DIR", os.path.join(os.path.dirname(ROOT), "shared"))
        # Paths relative to each copy, so that the copies share what ccache holds.
        self.env["CCACHE_BASEDIR"] = self.dir

    def configure_and_build(self):
        launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []
        out = run(["cmake", "-S", ".", "-B", "build", "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release", "-DQN_BUILD_BENCH=OFF"]
                  + launcher, self.dir, self.env)
        if out.returncode != 0:
            sys.exit("mutate: configure failed:\n" + out.stdout[-3000:])
        return self.build()

    def build(self):
        return run(["cmake", "--build", "build", "--target", test_target(), "-j", str(self.build_jobs)], self.dir,
                   self.env)

    def test(self, names):
        cmd = [os.path.join(self.dir, test_binary()), "--gtest_brief=1"]
        if names is not None:
            cmd.append("--gtest_filter=" + ":".join(names))
        try:
            return run(cmd, self.dir, self.env, timeout=self.test_timeout).returncode == 0
        except subprocess.TimeoutExpired:
            return False  # a mutant that hangs is caught

    def write(self, path, lines):
        with open(os.path.join(self.dir, path), "w") as f:
            f.writelines(lines)


def select_tests(scratch, pattern):
    if pattern is None:
        return None
    listing = run([os.path.join(scratch.dir, test_binary()), "--gtest_list_tests"], scratch.dir, scratch.env).stdout
    names, suite = [], ""
    for line in listing.splitlines():
        if not line.startswith(" "):
            suite = line.strip()
        else:
            name = suite + line.strip().split()[0]
            if re.search(pattern, name):
                names.append(name)
    if not names:
        sys.exit("mutate: no " + test_target() + " test matches " + pattern)
    return names


KILLED, SURVIVED, NOT_COMPILED = "killed", "survived", "not compiled"


def check(scratch, mutant, names):
    """What became of the mutant: KILLED, SURVIVED or NOT_COMPILED."""
    scratch.write(mutant.path, mutant.lines)
    try:
        if scratch.build().returncode != 0:
            return NOT_COMPILED  # no behaviour for the tests to see, so no kill either
        return SURVIVED if scratch.test(names) else KILLED
    finally:
        scratch.write(mutant.path, mutant.original)


def summary(counts):
    """The closing line: the three outcomes apart, the kill rate over the mutants that built."""
    built = counts[KILLED] + counts[SURVIVED]
    rate = f"{100.0 * counts[KILLED] / built:.1f}% of those that built" if built else "none built"
    total = sum(counts.values())
    return (f"{total} mutants run: {counts[KILLED]} killed, {counts[SURVIVED]} survived, "
            f"{counts[NOT_COMPILED]} not compiled (kill rate {rate})")


def job_cap(option):
    """The most processes at once: the option, else QN_MAX_JOBS, else one per core."""
    if option is not None:
        value, source = option, "--max-jobs"
    elif os.environ.get("QN_MAX_JOBS"):
        value, source = os.environ["QN_MAX_JOBS"], "QN_MAX_JOBS"
    else:
        return os.cpu_count() or 2
    try:
        cap = int(value)
    except ValueError:
        cap = 0
    if cap < 1:
        sys.exit(f"mutate: {source} must be a whole number of at least 1, not {value!r}")
    return cap


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("files", nargs="+", help="routine files, relative to the tree or absolute")
    parser.add_argument("--tests", metavar="REGEX",
                        help="tests of the files' library to run (Suite.Name matched by REGEX); default all")
    parser.add_argument("--jobs", type=int, default=2, help="scratch trees working at once (default 2)")
    parser.add_argument("--max-jobs", metavar="N",
                        help="the most processes at once, compilers included (default: QN_MAX_JOBS, else one "
                             "per core); scratch trees beyond it are not made")
    parser.add_argument("--lines", metavar="N,M", help="only the mutants of these lines (of every file given)")
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    args = parser.parse_args()

    paths = [os.path.relpath(os.path.abspath(p), ROOT) for p in args.files]
    for p in paths:
        if not os.path.isfile(os.path.join(ROOT, p)):
            sys.exit("mutate: no such file " + p)
    libraries = {p.split(os.sep)[0] for p in paths}
    if len(libraries) != 1:
        sys.exit("mutate: the files belong to several libraries (" + ", ".join(sorted(libraries)) + "); give one at a time")
    global LIBRARY
    LIBRARY = libraries.pop()
    mutants = [m for p in paths for m in mutants_of(p)]
    if args.lines:
        wanted = {int(n) for n in args.lines.split(",")}
        mutants = [m for m in mutants if m.line in wanted]
    if args.list:
        for m in mutants:
            print(m.describe())
        print(f"{len(mutants)} mutants")
        return 0

    cap = job_cap(args.max_jobs)
    files = tracked_files()
    jobs = min(max(1, args.jobs), cap)
    with tempfile.TemporaryDirectory(prefix="qn-mutate-") as base:
        scratches = [Scratch(base, i, files, max(1, cap // jobs)) for i in range(jobs)]
        # The first copy fills the compiler cache; the others then build from it.
        for s in scratches:
            out = s.configure_and_build()
            if out.returncode != 0:
                sys.exit("mutate: the unmutated tree does not build:\n" + out.stdout[-3000:])
        names = select_tests(scratches[0], args.tests)
        started = time.monotonic()
        if not scratches[0].test(names):
            sys.exit("mutate: the unmutated tree fails its tests")
        # Other work on the machine can slow a run several times over; a hang is far slower.
        timeout = max(60.0, 10 * (time.monotonic() - started))
        for s in scratches:
            s.test_timeout = timeout
        print(f"{len(mutants)} mutants of {', '.join(paths)}", flush=True)

        survivors = []
        counts = {KILLED: 0, SURVIVED: 0, NOT_COMPILED: 0}
        queue = list(enumerate(mutants))
        free = list(scratches)

        def work(item, scratch):
            return item, check(scratch, item[1], names), scratch

        done = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            pending = set()
            while queue or pending:
                while queue and free:
                    pending.add(pool.submit(work, queue.pop(0), free.pop()))
                finished, pending = concurrent.futures.wait(pending, return_when=concurrent.futures.FIRST_COMPLETED)
                for f in finished:
                    (index, mutant), outcome, scratch = f.result()
                    free.append(scratch)
                    done += 1
                    counts[outcome] += 1
                    if outcome == SURVIVED:
                        survivors.append((index, mutant))
                        print("SURVIVED " + mutant.describe(), flush=True)
                    if done % 25 == 0:
                        print(f"  {done}/{len(mutants)} run, {counts[KILLED]} killed, {counts[SURVIVED]} survived, "
                              f"{counts[NOT_COMPILED]} not compiled", flush=True)

    print(summary(counts))
    for _, m in sorted(survivors, key=lambda s: s[0]):
        print("  " + m.describe())
    return 1 if survivors else 0


def stop_on_signal(signum, frame):
    # Unwinds through the temporary directory's context manager, so the scratch trees go too.
    sys.exit(128 + signum)


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, stop_on_signal)
    signal.signal(signal.SIGHUP, stop_on_signal)
    sys.exit(main())
