#!/usr/bin/env bash
# pip-installs the Python module from the source tree into a fresh virtual
# environment (with the system's NumPy) and solves an LP with it from
# outside the source tree, without LD_LIBRARY_PATH.  The build backend comes
# from the package registry: when it cannot be reached the test is skipped
# (exit 77) and says so.
#
# Arguments: the source tree and the Python interpreter.
set -euo pipefail
source_dir=$1 python=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH PYTHONPATH

venv=$work/venv
"$python" -m venv --system-site-packages "$venv"
pip=("$venv/bin/python" -m pip --disable-pip-version-check)
if ! timeout 90 "${pip[@]}" download scikit-build-core --no-deps -d "$work/probe" --timeout 15 --retries 0 \
    > "$work/probe.log" 2>&1; then
  echo "SKIPPED: the Python package registry cannot be reached (pip download scikit-build-core failed), so pip"
  echo "cannot fetch the build backend; pip's last words:"
  tail -n 3 "$work/probe.log"
  exit 77
fi

echo "== pip install $source_dir"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
"${pip[@]}" install --timeout 60 "$source_dir" > "$work/pip.log" 2>&1 || { cat "$work/pip.log"; exit 1; }
tail -n 1 "$work/pip.log"

platlib=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
cd "$work"
"$venv/bin/python" "$here/solve_lp.py" "$platlib" "$venv/lib"
"${pip[@]}" show veltralib
