#!/usr/bin/env bash
# Installs the built tree into a temporary prefix and uses it as its users
# do: a CMake project through find_package(Ondrix), a C program through
# pkg-config, and the Python module, from the prefix and from a virtual
# environment that holds what a wheel installs.  Nothing gets
# LD_LIBRARY_PATH: the run paths must find the installed libraries.
#
# The build tree and its layout come from the environment (tests/install/CMakeLists.txt):
# ONDRIX_BUILD_DIR, ONDRIX_VERSION, ONDRIX_CONFIG, ONDRIX_LIBDIR,
# ONDRIX_INCLUDEDIR, ONDRIX_PYTHON_DIR, ONDRIX_MODULE_FILE, PYTHON.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH PYTHONPATH
fail() { echo "FAILED: $*" >&2; exit 1; }
# Runs a step quietly, and shows its output when it fails.
quiet() {
  local log=$work/step.log
  "$@" > "$log" 2>&1 || { cat "$log" >&2; fail "$*"; }
}
listing() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort); }
major=${ONDRIX_VERSION%%.*}
lib=$ONDRIX_LIBDIR

echo "== cmake --install into a fresh prefix"
prefix=$work/prefix
quiet cmake --install "$ONDRIX_BUILD_DIR" --prefix "$prefix"
# Exactly these files: no test, bench or example program.
expected=$(LC_ALL=C sort <<EOF_LIST
$ONDRIX_INCLUDEDIR/ondrix.h
$ONDRIX_INCLUDEDIR/vltr.h
$lib/libondrix.so
$lib/libondrix.so.$major
$lib/libondrix.so.$ONDRIX_VERSION
$lib/libondrix_blas_start.so
$lib/libvltr.so
$lib/cmake/Ondrix/OndrixConfig.cmake
$lib/cmake/Ondrix/OndrixConfigVersion.cmake
$lib/cmake/Ondrix/OndrixTargets.cmake
$lib/cmake/Ondrix/OndrixTargets-$ONDRIX_CONFIG.cmake
$lib/pkgconfig/ondrix.pc
$ONDRIX_PYTHON_DIR/$ONDRIX_MODULE_FILE
EOF_LIST
)
diff <(echo "$expected") <(listing "$prefix") || fail "installed files differ from the expected list (< expected, > installed)"
soname=$(readelf -d "$prefix/$lib/libondrix.so.$ONDRIX_VERSION" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p')
[ "$soname" = "libondrix.so.$major" ] || fail "libondrix's soname is '$soname', expected libondrix.so.$major"
# The library's own dependencies stay private: the package names none.
if grep -n -i -E 'PkgConfig::|mumps|openblas|lapack|clp|coinutils|OpenMP|Threads' "$prefix/$lib/cmake/Ondrix/"*.cmake; then
  fail "the CMake package names a private dependency of libondrix"
fi

echo "== find_package(Ondrix) consumer"
quiet cmake -S "$here/consumer" -B "$work/cmake-app" -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$prefix"
quiet cmake --build "$work/cmake-app"
"$work/cmake-app/app" || fail "the find_package consumer did not solve its LP"

echo "== pkg-config consumer"
export PKG_CONFIG_PATH=$prefix/$lib/pkgconfig
modversion=$(pkg-config --modversion ondrix)
[ "$modversion" = "$ONDRIX_VERSION" ] || fail "pkg-config gives version '$modversion', expected $ONDRIX_VERSION"
# shellcheck disable=SC2046  # the flags are words
quiet cc -o "$work/pc-app" "$here/consumer/app.c" $(pkg-config --cflags --libs ondrix) -lm
"$work/pc-app" || fail "the pkg-config consumer did not solve its LP"

echo "== the module from the prefix"
(cd "$work" && PYTHONPATH=$prefix/$ONDRIX_PYTHON_DIR "$PYTHON" "$here/solve_lp.py" "$prefix/$ONDRIX_PYTHON_DIR" \
   "$prefix/$lib") || fail "the module installed under the prefix did not solve its LP"

echo "== the module in a virtual environment with the wheel's components"
venv=$work/venv
quiet "$PYTHON" -m venv --system-site-packages --without-pip "$venv"
before=$(listing "$venv")
for component in runtime python; do
  quiet cmake --install "$ONDRIX_BUILD_DIR" --prefix "$venv" --component "$component"
done
platlib=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
expected=$(LC_ALL=C sort <<EOF_LIST
$lib/libondrix.so.$major
$lib/libondrix.so.$ONDRIX_VERSION
$lib/libondrix_blas_start.so
$lib/libvltr.so
${platlib#"$venv/"}/$ONDRIX_MODULE_FILE
EOF_LIST
)
diff <(echo "$expected") <(comm -13 <(echo "$before") <(listing "$venv")) ||
  fail "the wheel's components installed other files (< expected, > installed)"
(cd "$work" && "$venv/bin/python" "$here/solve_lp.py" "$platlib" "$venv/$lib") ||
  fail "the module in the virtual environment did not solve its LP"
echo "all install checks passed"
