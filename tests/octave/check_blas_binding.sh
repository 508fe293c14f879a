#!/usr/bin/env bash
# Proves that every plug-in uses a 64-bit-integer BLAS/LAPACK of its own and
# never the 32-bit-integer one that Octave's process holds under the same
# names (dgemv_, dgemm_, dpotrf_, dpotrs_).
#
# 1. In the files: none of the routines is an undefined (imported) symbol,
#    each is defined inside the plug-in, and mexFunction is the only export.
# 2. At run time: Octave runs with the loader's binding trace on and calls
#    every plug-in. The trace must show bindings from each plug-in (so it was
#    loaded and traced) and none of the four routines among them. A plug-in
#    built the naive way is loaded in the same run and must show its dgemv_
#    bound to the host's library, so the check can tell the two apart.
#
# usage: check_blas_binding.sh <octave-cli> <mex folder> <tests/octave folder>
set -uo pipefail

octave=$1
mexdir=$2
suites=$3
plugins=(edgediff edgediff_capcoef edgediff_capedge edgediff_capboth edgemax edgemag edgemag_capboth)
routines=(dgemv_ dgemm_ dpotrf_ dpotrs_)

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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

echo "== symbols in the plug-in files"
for name in "${plugins[@]}"; do
  file="$mexdir/$name.mex"
  if [[ ! -f "$file" ]]; then
    check "$name.mex exists" false
    continue
  fi
  undefined=$(nm -D --undefined-only "$file" | awk '{print $NF}')
  exported=$(nm -D --defined-only "$file" | awk '{print $NF}')
  defined=$(nm --defined-only "$file" | awk '{print $NF}')
  for routine in "${routines[@]}"; do
    check "$name.mex does not import $routine" bash -c "! grep -qx '$routine' <<< \"\$1\"" _ "$undefined"
    check "$name.mex defines $routine itself" grep -qx "$routine" <<< "$defined"
  done
  check "$name.mex exports mexFunction and nothing else" test "$exported" = "mexFunction"
done

echo "== loader bindings in a running Octave"
mkoctfile --mex -o "$work/naive_blas_probe.mex" "$suites/naive_blas_probe.cpp" > "$work/probe-build.txt" 2>&1
check "the naive probe builds" test -f "$work/naive_blas_probe.mex"

calls="addpath('$mexdir'); addpath('$work');"
calls+=" A = [1 1; 1 0; 0 1; 0 1]; y = [1; 2; 3; 4]; E = [1; 2];"
for name in "${plugins[@]}"; do
  calls+=" x = $name(A, y, E, 0.5, 0.5, struct('rho', 1)); assert(all(isfinite(x)));"
done
calls+=" assert(isequal(naive_blas_probe(), [4; 6]));"
LD_DEBUG=bindings LD_DEBUG_OUTPUT="$work/bindings" \
  "$octave" --no-history --norc --no-window-system --quiet --eval "$calls"
check "Octave ran the calls" test $? -eq 0
cat "$work"/bindings.* > "$work/bindings.txt" 2>/dev/null

for name in "${plugins[@]}"; do
  from="binding file $mexdir/$name.mex "
  check "$name.mex was loaded and traced" grep -qF "$from" "$work/bindings.txt"
  for routine in "${routines[@]}"; do
    check "$name.mex binds $routine to no other library" \
      bash -c "! grep -F \"\$1\" \"\$2\" | grep -qF \"symbol \\\`\$3'\"" _ "$from" "$work/bindings.txt" "$routine"
  done
done
check "the naive probe's dgemv_ is bound to the host's BLAS (the check can fail)" \
  bash -c "grep -F 'binding file $work/naive_blas_probe.mex ' '$work/bindings.txt' | grep -qF \"symbol \\\`dgemv_'\""

echo
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
