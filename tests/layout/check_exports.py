#!/usr/bin/env python3
"""Fails when the shared library exports a symbol other than a public function
(named with one of the prefixes given as the second argument, comma-separated,
ODX_ by default).

OpenMP's named critical sections (.gomp_critical_user_*) are the one
exception: the runtime needs them visible to match the sections by name.
"""
import subprocess
import sys


def main():
    library = sys.argv[1]
    prefixes = tuple((sys.argv[2] if len(sys.argv) > 2 else "ODX_").split(","))
    out = subprocess.run(["nm", "-D", "--defined-only", library], check=True, capture_output=True, text=True).stdout
    names = [line.split()[-1] for line in out.splitlines() if line.strip()]
    stray = [n for n in names if not n.startswith(prefixes) and not n.startswith(".gomp_critical_user_")]
    exported = [n for n in names if n.startswith(prefixes)]
    for name in stray:
        print(f"exported but not public: {name}")
    print(f"{len(exported)} {'/'.join(prefixes)} functions exported, {len(stray)} other symbol(s)")
    return 1 if stray or not exported else 0


if __name__ == "__main__":
    sys.exit(main())
