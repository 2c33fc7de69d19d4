#!/usr/bin/env bash
# The compile launcher keeps a compile's warnings beside its object, removes them once the
# object compiles clean, and passes the compiler's output and exit status on.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "keep_warnings: $*" >&2; exit 1; }
cd "$work"

printf 'int f() { int unused; return 0; }\n' >warns.cpp
out=$("$here/keep_warnings.sh" g++ -Wall -c warns.cpp -o warns.o 2>&1) || fail "a compile that only warns failed"
grep -q 'warning:' <<<"$out" || fail "the warning was not passed on: $out"
[ -f warns.o.warnings ] && grep -q 'unused' warns.o.warnings || fail "the warning was not kept beside the object"

printf 'int f() { return 0; }\n' >warns.cpp
"$here/keep_warnings.sh" g++ -Wall -c warns.cpp -o warns.o || fail "a clean compile failed"
[ ! -e warns.o.warnings ] || fail "the kept warning outlived a clean compile"

printf 'int f() { return x; }\n' >broken.cpp
"$here/keep_warnings.sh" g++ -c broken.cpp -o broken.o 2>/dev/null && fail "a failing compile was reported as success"
exit 0
