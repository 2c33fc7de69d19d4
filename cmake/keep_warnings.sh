#!/usr/bin/env bash
# Compiler launcher (see the top-level CMakeLists): runs the compile it is given, passes its
# output on, and keeps the warnings it printed beside the object as OBJECT.warnings, removed
# again when the object compiles clean. The compile lines carry no -Werror, so a player's
# build goes on past a new compiler's warning, while ./test.sh and CI fail on any kept file;
# both build the same tree with the same lines and never rebuild each other's objects.
set -uo pipefail
object=""
previous=""
for arg in "$@"; do
  [ "$previous" = "-o" ] && object=$arg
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
exit $status
