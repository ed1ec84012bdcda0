#!/usr/bin/env bash
# Installs the peer solver of the benchmarks, Ipopt with MUMPS (Debian's
# coinor-libipopt-dev), when it is missing.  Only bench/nlp_bench links it;
# the library, the examples and the tests never need it.
set -euo pipefail

PACKAGE=coinor-libipopt-dev
dpkg -s "$PACKAGE" >/dev/null 2>&1 && exit 0

echo "Installing the benchmark peer: $PACKAGE"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "$PACKAGE"
