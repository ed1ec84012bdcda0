#!/usr/bin/env bash
# Installs the peers of the benchmarks when they are missing: Ipopt with
# MUMPS (Debian's coinor-libipopt-dev), which only bench/nlp_bench links,
# Bonmin (coinor-libbonmin-dev), which only bench/minlp_bench links, and
# PuLP with Cbc (python3-pulp), which only bench/python/run.sh imports,
# the stand-alone cbc and glpsol (coinor-cbc, glpk-utils), which only
# bench/python/mip_files.py runs (glpsol converts GLPK's example models),
# and Clp's stand-alone solver (coinor-clp), which only the LP and QP rows
# of bench/python/ run;
# the library, the module, the examples and the tests never need them.
set -euo pipefail

missing=""
for package in coinor-libipopt-dev coinor-libbonmin-dev python3-pulp coinor-cbc glpk-utils coinor-clp; do
  dpkg -s "$package" >/dev/null 2>&1 || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

echo "Installing the benchmark peers:$missing"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends $missing
