#!/usr/bin/env bash
# Proves from the files that no plug-in depends on a shared C++ runtime:
# libstdc++ and libgcc are linked into each one, so it loads whatever
# libstdc++ (or none) the host process holds.
#
# For every plug-in, readelf shows no NEEDED entry for libstdc++ or libgcc_s
# (-d) and no GLIBCXX_, CXXABI_ or GCC_ version requirement (-V), which is
# what makes a plug-in fail to load against an older libstdc++ ("GLIBCXX_...
# not found"). A plug-in built the plain way (mkoctfile --mex, shared
# runtime) is checked the same way and must show both, so the check can
# fail.
#
# usage: check_runtime_linkage.sh <mex folder> <tests/octave folder>
set -uo pipefail

mexdir=$1
suites=$2
plugins=(edgediff edgediff_capcoef edgediff_capedge edgediff_capboth edgemax edgemag edgemag_capboth)

passed=0
failed=0
check() {  # check <description> <command...>
  local what=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "  ok    $what"
  else
    failed=$((failed + 1))
    echo "  FAIL  $what"
  fi
}

# needs_runtime_library <file>: the file names libstdc++ or libgcc_s as NEEDED.
needs_runtime_library() {
  readelf -d "$1" | grep -F '(NEEDED)' | grep -qE '\[(libstdc\+\+|libgcc_s)\.so'
}
# needs_runtime_version <file>: the file requires a symbol version of theirs.
needs_runtime_version() {
  readelf -V "$1" | grep -qE 'Name: (GLIBCXX_|CXXABI_|GCC_)[0-9]'
}

not() { ! "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== C++ runtime dependencies of the plug-in files"
for name in "${plugins[@]}"; do
  file="$mexdir/$name.mex"
  if [[ ! -f "$file" ]]; then
    check "$name.mex exists" false
    continue
  fi
  check "$name.mex has no NEEDED libstdc++ or libgcc_s" not needs_runtime_library "$file"
  check "$name.mex requires no GLIBCXX_, CXXABI_ or GCC_ version" not needs_runtime_version "$file"
done

echo "== a plug-in built with the shared runtime"
mkoctfile --mex -o "$work/cxx_runtime_probe.mex" "$suites/cxx_runtime_probe.cpp" > "$work/probe-build.txt" 2>&1
check "the probe builds" test -f "$work/cxx_runtime_probe.mex"
check "the probe has NEEDED libstdc++ (the check can fail)" needs_runtime_library "$work/cxx_runtime_probe.mex"
check "the probe requires a GLIBCXX_ or CXXABI_ version (the check can fail)" needs_runtime_version "$work/cxx_runtime_probe.mex"

echo
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
