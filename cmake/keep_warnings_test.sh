#!/usr/bin/env bash
# The compile launcher keeps a compile's warnings beside its object, removes them once the
# object compiles clean, and passes the compiler's output and exit status on. Where the
# checkout's path holds a quote, it names the checkout's files in the dependency file by their
# path from the build tree, as ninja can read it, and other files as they are.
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

# The compiler writes a path in the dependency file as make reads it: a blank and a `#` after a
# backslash, a `$` doubled; a checkout whose path holds a quote and any of them is named there
# from the build tree all the same.
for checkout in "$work/the checkout's" "$work/the \$HOME checkout's" "$work/the #1 checkout's" "$work/plain checkout"; do
  mkdir -p "$checkout/cmake" "$checkout/src" "$checkout/build"
  cp "$here/keep_warnings.sh" "$checkout/cmake/"
  printf 'int h();\n' >"$checkout/src/h.hpp"
  printf '#include "h.hpp"\nint f() { return h(); }\n' >"$checkout/src/x.cpp"
  (cd "$checkout/build" &&
    "$checkout/cmake/keep_warnings.sh" g++ -I"$checkout/src" -MD -MT x.o -MF x.o.d -c "$checkout/src/x.cpp" -o x.o) ||
    fail "a compile in $checkout failed"
  # The file's lines joined where they end in a backslash.
  deps=$(sed -e ':a' -e '/\\$/{N;s/\\\n//;ba' -e '}' "$checkout/build/x.o.d" | tr -s ' ')
  case "$checkout" in
    *\'*) expected="x.o: ../src/x.cpp /usr/include/stdc-predef.h ../src/h.hpp" ;;
    *) expected="x.o: ${checkout// /\\ }/src/x.cpp /usr/include/stdc-predef.h ${checkout// /\\ }/src/h.hpp" ;;
  esac
  [ "$deps" = "$expected" ] || fail "the dependencies of a compile in $checkout were: $(cat "$checkout/build/x.o.d")"
done
exit 0
