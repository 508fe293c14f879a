#!/usr/bin/env bash
# The release as a user gets it: builds every artefact with scripts/release,
# installs each into a clean place inside the scratch folder (an Octave
# package prefix and package list of its own, a fresh virtual environment,
# a temporary R library), and checks in each that
#   - the installed plug-ins (module, package) give the bits of x that the
#     in-tree build gives on the same problem (one BLAS thread; the same
#     machine, so the same OpenBLAS kernels);
#   - edgediff_version(), edgediff.__version__ and R's packageVersion give
#     the VERSION file's text;
#   - the installed binaries have the symbol hygiene of the in-tree ones:
#     the BLAS and LAPACK routines defined inside as local symbols, none
#     imported, the entry point the only export, CHOLMOD a shared library;
#   - the Octave package builds at pkg install through build_mex, with no
#     CMake and no make (failing ones are first on the PATH), and carries its help,
#     edgecv, the licence and the notices; the sdist carries the core
#     sources; the MATLAB archive builds with build_mex.
# Nothing outside the scratch folder is written: HOME points into it.
#
# usage: check_release.sh <scratch folder> <in-tree MEX folder> <in-tree Python venv>
set -uo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$1
mexdir=$(cd "$2" && pwd)
treevenv=$(cd "$3" && pwd)

rm -rf "$scratch"
mkdir -p "$scratch/home" "$scratch/octave"
scratch=$(cd "$scratch" && pwd)
export HOME="$scratch/home"
export OPENBLAS_NUM_THREADS=1
version=$(head -n 1 "$root/VERSION" | tr -d '[:space:]')
# The compile definitions every route builds with, as the build records give them.
definitions=$(grep -E '^[A-Z]' "$root/BUILD_DEFINITIONS" | tr -d '\r' | paste -sd ' ')
dist="$scratch/dist"
mexnames=(edgediff edgediff_capcoef edgediff_capedge edgediff_capboth edgemax edgemag
          edgemag_capboth edgediff_version)
blasPattern='dgemv_|dgemm_|dsyrk_|dtrsm_|dpotrf_|dpotrs_|dsyevd_'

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
octave() {
  octave-cli --no-history --norc --no-window-system --quiet "$@"
}
# The Octave session of the scratch package prefix: nothing is read from or
# written to the user's or the system's package lists.
pkgsetup="pkg prefix '$scratch/octave/pkg' '$scratch/octave/arch'; pkg local_list '$scratch/octave/local_list'; pkg global_list '$scratch/octave/global_list';"
valueOf() {  # valueOf <key> <report file>
  grep -m 1 "^$1=" "$2" | cut -d= -f2-
}
# One line per binary: its exports, the BLAS routines it imports, the BLAS
# routines it defines with their symbol type (t: local), the CHOLMOD it needs.
hygiene() {
  local exports imported defined needs
  exports=$(nm -D --defined-only "$1" | awk '{print $NF}' | sort -u | tr '\n' ' ')
  imported=$(nm -D --undefined-only "$1" | awk '{print $NF}' | grep -xE "$blasPattern" | sort | tr '\n' ' ')
  defined=$(nm --defined-only "$1" | awk -v p="^($blasPattern)\$" '$3 ~ p {print $2 " " $3}' | sort -u | tr '\n' ' ')
  needs=$(readelf -d "$1" | grep -oE 'libcholmod[^]]*' | sort -u | tr '\n' ' ')
  echo "exports: $exports| imports: $imported| defines: $defined| needs: $needs"
}
sameHygiene() {  # sameHygiene <installed> <in-tree> <entry point>
  local got want
  got=$(hygiene "$1")
  want=$(hygiene "$2")
  [[ "$got" == "$want" ]] || { echo "        installed: $got"; echo "        in-tree:   $want"; return 1; }
  [[ "$got" == "exports: $3 | imports: | defines: t dgemm_ t dgemv_ t dpotrf_ t dpotrs_ t dsyevd_ t dsyrk_ t dtrsm_ | needs: libcholmod.so.3 " ]] ||
    { echo "        got: $got"; return 1; }
}
# edgediff_version: the CMake build links from archives only the BLAS
# routines it needs, build_mex every object; either way the entry point is
# the only export, nothing of the BLAS is imported and what it holds is local.
versionHygiene() {  # versionHygiene <file>
  local got
  got=$(hygiene "$1")
  [[ "$got" =~ ^"exports: mexFunction | imports: | defines: "(t [a-z_]+ )+"| needs: libcholmod.so.3 "$ ]] ||
    { echo "        got: $got"; return 1; }
}

echo "== scripts/release builds every artefact"
"$root/scripts/release" "$dist" > "$scratch/release.log" 2>&1
status=$?
check "scripts/release ran (log: $scratch/release.log)" test $status -eq 0
[[ $status -eq 0 ]] || tail -n 30 "$scratch/release.log"
octpkg="$dist/octave/edgediff-$version.tar.gz"
sdist="$dist/python/edgediff-$version.tar.gz"
wheels=("$dist"/python/edgediff-"$version"-*.whl)
matlabzip="$dist/matlab/edgediff-$version-matlab.zip"
for artefact in "$octpkg" "$sdist" "${wheels[0]}" "$matlabzip" "$dist/SHA256SUMS"; do
  check "${artefact#"$dist"/} is in dist/" test -f "$artefact"
done
check "SHA256SUMS holds every artefact's sum" bash -c "cd '$dist' && sha256sum --quiet -c SHA256SUMS"

echo "== the in-tree build's fit"
octave --eval "addpath('$here'); addpath('$mexdir'); release_fit('$scratch/problem.bin', '$scratch/x-tree.bin');"
check "the in-tree plug-ins fit the problem" test -s "$scratch/x-tree.bin"

echo "== Octave: pkg install into a scratch prefix, pkg load"
# A cmake and a make that fail and say so are first on the PATH: the
# package must build with Octave's own compiler driver alone.
mkdir -p "$scratch/no-build-tools"
for tool in cmake make; do
  printf '#!/bin/sh\necho "%s $*" >> "%s"\nexit 1\n' "$tool" "$scratch/tools-called" \
    > "$scratch/no-build-tools/$tool"
  chmod +x "$scratch/no-build-tools/$tool"
done
PATH="$scratch/no-build-tools:$PATH" octave --eval "$pkgsetup pkg install -local '$octpkg';" \
  > "$scratch/pkg-install.log" 2>&1
check "pkg install builds and installs the package (log: $scratch/pkg-install.log)" test $? -eq 0
check "... with no call to cmake or make ($(cat "$scratch/tools-called" 2>/dev/null))" \
  test ! -e "$scratch/tools-called"
check "... by build_mex" grep -q "build_mex: built .*edgediff_version.mex" "$scratch/pkg-install.log"
octave --eval "$pkgsetup pkg load edgediff; addpath('$here'); release_report('$scratch/octave-report.txt'); release_fit('$scratch/problem.bin', '$scratch/x-octave.bin');"
check "pkg load edgediff and the fit ran" test -s "$scratch/x-octave.bin"
report="$scratch/octave-report.txt"
check "edgediff_version() gives the VERSION text ($version)" test "$(valueOf version "$report")" = "$version"
check "... and says CHOLMOD is in" test "$(valueOf cholmod "$report")" = 1
check "... and names the private OpenBLAS" grep -q '^blas=OpenBLAS .*(static' "$report"
check "... built by build_mex with BUILD_DEFINITIONS ($definitions)" \
  test "$(valueOf definitions "$report")" = "$definitions"
for name in "${mexnames[@]}" edgediff_options edgecv edgecv_plot; do
  where=$(valueOf "which.$name" "$report")
  check "$name resolves into the scratch prefix ($where)" test "${where#"$scratch"/octave/pkg/edgediff-"$version"/}" != "$where"
  check "help $name opens with its summary" grep -qE "^help\.$name=${name^^}  \S" "$report"
done
check "the plug-ins are MEX files, not their help files" \
  test "$(valueOf which.edgediff "$report")" = "$scratch/octave/pkg/edgediff-$version/edgediff.mex"
check "x is the in-tree build's, bit for bit" cmp -s "$scratch/x-octave.bin" "$scratch/x-tree.bin"
installed="$scratch/octave/pkg/edgediff-$version"
for file in doc/LICENSE doc/THIRD_PARTY_NOTICES packinfo/COPYING packinfo/NEWS; do
  check "the installed package has $file" test -s "$installed/$file"
done
for name in "${mexnames[@]:0:7}"; do
  check "$name.mex (installed) has the in-tree symbol hygiene" \
    sameHygiene "$installed/$name.mex" "$mexdir/$name.mex" mexFunction
done
check "edgediff_version.mex (installed) exports mexFunction alone, imports no BLAS" \
  versionHygiene "$installed/edgediff_version.mex"
check "... and so does the in-tree one" versionHygiene "$mexdir/edgediff_version.mex"

echo "== Python: the wheel into a fresh virtual environment"
/usr/bin/python3 -m venv --system-site-packages "$scratch/venv"
"$scratch/venv/bin/python" -m pip install --quiet --disable-pip-version-check --no-index \
  "${wheels[@]}" > "$scratch/pip.log" 2>&1
check "pip install --no-index of the wheel (log: $scratch/pip.log)" test $? -eq 0
(cd "$scratch" && "$scratch/venv/bin/python" "$here/release_fit.py" problem.bin x-python.bin) \
  > "$scratch/python-report.txt" 2>&1
check "the installed module fits the problem" test -s "$scratch/x-python.bin"
report="$scratch/python-report.txt"
pkgdir=$(dirname "$(valueOf file "$report")")
check "edgediff is imported from the venv ($pkgdir)" test "${pkgdir#"$scratch"/venv/}" != "$pkgdir"
check "edgediff.__version__ is the VERSION text ($version)" test "$(valueOf version "$report")" = "$version"
check "... and so is build_info()['version']" test "$(valueOf build_version "$report")" = "$version"
check "build_info() says CHOLMOD is in" test "$(valueOf cholmod "$report")" = True
check "... and the wheel from the sdist was built with BUILD_DEFINITIONS" \
  test "$(valueOf definitions "$report")" = "$definitions"
check "x is the in-tree build's, bit for bit" cmp -s "$scratch/x-python.bin" "$scratch/x-tree.bin"
for file in LICENSE THIRD_PARTY_NOTICES; do
  check "the installed package has $file" test -s "$pkgdir/$file"
done
treecore=$(ls "$treevenv"/lib/python3*/site-packages/edgediff/_core*.so 2>/dev/null | head -n 1)
check "the in-tree module is there to compare with" test -n "$treecore"
check "_core (installed) has the in-tree symbol hygiene" \
  sameHygiene "$(ls "$pkgdir"/_core*.so)" "$treecore" PyInit__core
listing=$(tar tzf "$sdist")
for file in core/VERSION core/CMakeLists.txt core/linsys/dense/system_factor.cpp core/call/build_info.cpp \
            core/linsys/lowrank/graph_cholesky.cpp core/python/src/edgediff_module.cpp LICENSE \
            THIRD_PARTY_NOTICES setup.py edgediff/_api.py; do
  check "the sdist has $file" grep -qx "edgediff-$version/$file" <<< "$listing"
done

echo "== MATLAB: the source archive, built with build_mex (in Octave)"
mkdir -p "$scratch/matlab"
/usr/bin/python3 -m zipfile -e "$matlabzip" "$scratch/matlab"
tree="$scratch/matlab/edgediff-$version"
for file in matlab/build_mex.m matlab/edgecv.m matlab/edgediff_options.m VERSION LICENSE \
            THIRD_PARTY_NOTICES README.md CHANGELOG.md gateway/mex_exports.map; do
  check "the archive has $file" test -s "$tree/$file"
done
for name in "${mexnames[@]}"; do
  check "the archive has the help file $name.m" test -s "$tree/matlab/$name.m"
done
octave --eval "addpath('$tree/matlab'); build_mex('$scratch/matlab-build');" > "$scratch/matlab-build.log" 2>&1
check "build_mex builds the archive's sources (log: $scratch/matlab-build.log)" test $? -eq 0
octave --eval "addpath('$here'); addpath('$scratch/matlab-build'); release_fit('$scratch/problem.bin', '$scratch/x-matlab.bin'); f = fopen('$scratch/matlab-version.txt', 'w'); fprintf(f, '%s', edgediff_version()); fclose(f);"
check "edgediff_version() gives the VERSION text" test "$(cat "$scratch/matlab-version.txt" 2>/dev/null)" = "$version"
check "x is the in-tree build's, bit for bit" cmp -s "$scratch/x-matlab.bin" "$scratch/x-tree.bin"
check "edgediff.mex (archive build) has the in-tree symbol hygiene" \
  sameHygiene "$scratch/matlab-build/edgediff.mex" "$mexdir/edgediff.mex" mexFunction

if [[ -d "$root/r" ]]; then
  echo "== R: the source package into a temporary library"
  rpkg="$dist/r/edgediff_$version.tar.gz"
  check "edgediff_$version.tar.gz is in dist/r" test -f "$rpkg"
  mkdir -p "$scratch/rlib"
  R CMD INSTALL --library="$scratch/rlib" "$rpkg" > "$scratch/r-install.log" 2>&1
  check "R CMD INSTALL into the temporary library (log: $scratch/r-install.log)" test $? -eq 0
  (cd "$scratch" && Rscript "$here/release_fit.R" "$scratch/rlib" problem.bin x-r.bin) \
    > "$scratch/r-report.txt" 2>&1
  check "R's packageVersion is the VERSION text ($version)" \
    test "$(valueOf version "$scratch/r-report.txt")" = "$version"
  check "edgediff_build_info(): built with BUILD_DEFINITIONS" \
    test "$(valueOf definitions "$scratch/r-report.txt")" = "$definitions"
  check "x is the in-tree build's, bit for bit" cmp -s "$scratch/x-r.bin" "$scratch/x-tree.bin"
  for so in "$scratch"/rlib/edgediff/libs/*.so; do
    imported=$(nm -D --undefined-only "$so" | awk '{print $NF}' | grep -xE "$blasPattern")
    exported=$(nm -D --defined-only "$so" | awk '{print $NF}' | grep -xE "$blasPattern")
    check "$(basename "$so") imports no BLAS routine" test -z "$imported"
    check "$(basename "$so") exports no BLAS routine" test -z "$exported"
    exports=$(nm -D --defined-only "$so" | awk '{print $NF}' | sort -u | tr '\n' ' ')
    check "$(basename "$so") exports R's entry point and its three .Call routines only" \
      test "$exports" = "R_init_edgediff edgediff_build_record edgediff_plugins edgediff_solve "
  done
  for file in LICENSE THIRD_PARTY_NOTICES; do
    check "the installed R package has $file" test -s "$scratch/rlib/edgediff/$file"
  done
else
  echo "== R: left out (there is no r/ folder in this tree)"
fi

echo
echo "$passed passed, $failed failed"
[[ $failed -eq 0 ]]
