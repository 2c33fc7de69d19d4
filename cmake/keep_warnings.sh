#!/usr/bin/env bash
# Compiler launcher (see the top-level CMakeLists): runs the compile it is given, passes its
# output on, and keeps the warnings it printed beside the object as OBJECT.warnings, removed
# again when the object compiles clean. The compile lines carry no -Werror, so a player's
# build goes on past a new compiler's warning, while ./test.sh and CI fail on any kept file;
# both build the same tree with the same lines and never rebuild each other's objects.
#
# It also names the checkout in the compile's dependency file by its path from the build tree
# when the full path holds a quote: ninja's reader of those files ends a name at a quote, so
# every object would depend on files that are never there and be built again on every run.
set -uo pipefail
object=""
depfile=""
previous=""
for arg in "$@"; do
  [ "$previous" = "-o" ] && object=$arg
  [ "$previous" = "-MF" ] && depfile=$arg
  previous=$arg
done
said=$(mktemp)
"$@" 2>"$said"
status=$?
cat "$said" >&2
if [ -n "$object" ]; then
  if [ $status -eq 0 ] && grep -q 'warning:' "$said"; then
    cp "$said" "$object.warnings"
  else
    rm -f "$object.warnings"
  fi
fi
rm -f "$said"
# The checkout is where this script stands, by the path the build was configured with, which
# is the path the compile lines name it by.
checkout=${0%/cmake/*}
# make_escaped PATH: PATH as the compiler writes it in a dependency file, in make's way: a
# blank and a `#` after a backslash, a `$` doubled.
make_escaped() {
  local path=${1//'$'/'$$'}
  path=${path//'#'/'\#'}
  printf '%s' "${path//' '/'\ '}"
}
if [ $status -eq 0 ] && [ -n "$depfile" ] && [[ "$checkout" == /*\'* ]] && [ -f "$depfile" ]; then
  relative=$(realpath --relative-to=. "$checkout")
  if [[ "$relative" != *\'* ]]; then
    deps=$(<"$depfile")
    printf '%s\n' "${deps//"$(make_escaped "$checkout")/"/"$(make_escaped "$relative")/"}" >"$depfile"
  fi
fi
exit $status
