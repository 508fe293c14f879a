#!/usr/bin/env bash
# Proves that every plug-in uses a 64-bit-integer BLAS/LAPACK of its own and
# never the 32-bit-integer one that Octave's process holds under the same
# names (dgemv_, dgemm_, dsyrk_, dtrsm_, dpotrf_, dpotrs_), and that the
# sparse Cholesky of the low-rank route (Debian's shared CHOLMOD, the same
# library Octave loads) runs its simplicial path, which calls no BLAS.
#
# 1. In the files: none of the routines is an undefined (imported) symbol,
#    each is defined inside the plug-in, and mexFunction is the only export.
# 2. At run time: Octave runs with the loader's binding trace on and calls
#    every plug-in. The trace must show bindings from each plug-in (so it was
#    loaded and traced) and none of the four routines among them. A plug-in
#    built the naive way is loaded in the same run and must show its dgemv_
#    bound to the host's library, so the check can tell the two apart.
# 3. CHOLMOD: each plug-in imports only CHOLMOD's cholmod_l_* entry points
#    (and no BLAS). In the traced run above, every plug-in also runs by the
#    low-rank route on a wide problem; the signed ones factorise their graph
#    matrix with CHOLMOD there (cholmod_l_factorize must be bound, to
#    libcholmod), and no BLAS routine may be bound from libcholmod in that
#    run: binding is lazy, so a BLAS call from CHOLMOD (its supernodal path)
#    would show. A second run, Octave's own chol of a sparse matrix large
#    enough for the supernodal path, must show libcholmod binding BLAS
#    routines (so the check can fail). A third run with LD_BIND_NOW binds
#    every reference at load: libcholmod's BLAS references go to the host's
#    BLAS and never into a plug-in.
#
# usage: check_blas_binding.sh <octave-cli> <mex folder> <tests/octave folder>
set -uo pipefail

octave=$1
mexdir=$2
suites=$3
plugins=(edgediff edgediff_capcoef edgediff_capedge edgediff_capboth edgemax edgemag edgemag_capboth)
routines=(dgemv_ dgemm_ dsyrk_ dtrsm_ dpotrf_ dpotrs_ dsyevd_)
cholmodBlas=(dgemm_ dgemv_ dsyrk_ dtrsm_ dtrsv_ dpotrf_)
cholmodBlasPattern=$(IFS='|'; echo "${cholmodBlas[*]}")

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
  check "$name.mex imports CHOLMOD's factorisation" grep -qx cholmod_l_factorize <<< "$undefined"
  check "$name.mex links libcholmod" bash -c "ldd '$file' | grep -q 'libcholmod.so'"
done

echo "== loader bindings in a running Octave"
mkoctfile --mex -o "$work/naive_blas_probe.mex" "$suites/naive_blas_probe.cpp" > "$work/probe-build.txt" 2>&1
check "the naive probe builds" test -f "$work/naive_blas_probe.mex"

calls="addpath('$mexdir'); addpath('$work');"
calls+=" A = [1 1; 1 0; 0 1; 0 1]; y = [1; 2; 3; 4]; E = [1; 2];"
for name in "${plugins[@]}"; do
  calls+=" x = $name(A, y, E, 0.5, 0.5, struct('rho', 1)); assert(all(isfinite(x)));"
done
# A wide problem by the low-rank route; the answer must match the dense route.
calls+=" W = reshape(sin(1:12*60), 12, 60); yw = cos(1:12)'; Ew = [1:59, 5, 7; 2:60, 5, 30];"
for name in "${plugins[@]}"; do
  calls+=" [xl, il] = $name(W, yw, Ew, 0.05, 0.05, struct('solver', 'lowrank'));"
  calls+=" [xd, id] = $name(W, yw, Ew, 0.05, 0.05, struct('solver', 'dense'));"
  calls+=" assert(strcmp(il.solver, 'lowrank') && strcmp(id.solver, 'dense'));"
  calls+=" assert(norm(xl - xd) <= 1e-10 * max(1, norm(xd)));"
  # rho 'auto': the low-rank route's spectral form (dsyevd_) and the dense
  # route's refactorisation.
  calls+=" [xa, ia] = $name(W, yw, Ew, 0.05, 0.05, struct('solver', 'lowrank', 'rho', 'auto'));"
  calls+=" [xb, ib] = $name(W, yw, Ew, 0.05, 0.05, struct('solver', 'dense', 'rho', 'auto'));"
  calls+=" assert(all(isfinite(xa)) && all(isfinite(xb)) && strcmp(ia.solver, 'lowrank'));"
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

echo "== CHOLMOD's path and binding"
for name in edgediff edgediff_capcoef edgediff_capedge edgediff_capboth; do
  check "$name.mex called CHOLMOD's factorisation (bound to libcholmod)" \
    bash -c "grep -F 'binding file $mexdir/$name.mex ' '$work/bindings.txt' | grep -F 'libcholmod.so' | grep -qF \"symbol \\\`cholmod_l_factorize'\""
done
cholmodBound() {  # cholmodBound <trace file>: the BLAS routines bound from libcholmod
  grep -E 'binding file [^ ]*libcholmod\.so[^ ]* ' "$1" | grep -oE "symbol \`($cholmodBlasPattern)'" | sort -u
}
bound=$(cholmodBound "$work/bindings.txt")
check "CHOLMOD bound no BLAS routine while the plug-ins ran (simplicial path) ($bound)" test -z "$bound"

rm -f "$work"/bindings.*
LD_DEBUG=bindings LD_DEBUG_OUTPUT="$work/control" \
  "$octave" --no-history --norc --no-window-system --quiet \
  --eval "B = sprandsym(400, 0.2) + 400 * speye(400); R = chol(B); assert(norm(R' * R - B, 1) < 1e-8 * norm(B, 1));"
check "Octave's own sparse chol ran" test $? -eq 0
cat "$work"/control.* > "$work/control.txt" 2>/dev/null
bound=$(cholmodBound "$work/control.txt")
check "the control run shows CHOLMOD binding BLAS routines (the check can fail) ($(echo $bound))" test -n "$bound"

LD_BIND_NOW=1 LD_DEBUG=bindings LD_DEBUG_OUTPUT="$work/now" \
  "$octave" --no-history --norc --no-window-system --quiet \
  --eval "addpath('$mexdir'); x = edgediff(W = reshape(sin(1:12*60), 12, 60), cos(1:12)', [1:59; 2:60], 0.05, 0.05, struct('solver', 'lowrank')); assert(all(isfinite(x)));"
check "Octave ran a plug-in with every binding made at load" test $? -eq 0
cat "$work"/now.* > "$work/now.txt" 2>/dev/null
fromCholmod=$(grep -E 'binding file [^ ]*libcholmod\.so[^ ]* ' "$work/now.txt" | grep -E "symbol \`($cholmodBlasPattern)'")
check "libcholmod's BLAS references are bound at load" test -n "$fromCholmod"
check "none of them is bound into a plug-in" bash -c "! grep -q '\.mex' <<< \"\$1\"" _ "$fromCholmod"

echo
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
