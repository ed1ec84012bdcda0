#!/usr/bin/env python3
"""Fails when a source folder includes a header of a folder on a higher floor.

The folders of src/ stand on floors: the ground (core), then output and
options, the linear algebra, the problem layer, the algorithms and, on top,
the drivers. A folder may include its own headers and those of lower floors.
The one exception is the context record's own header, which gathers the
field groups of every floor into one record.
"""
import os
import re
import sys

FLOORS = {
    "core": 0,
    "output": 1,
    "options": 2,
    "linalg": 3,
    "problem": 4,
    "barrier": 5,
    "activeset": 5,
    "minlp": 5,
    "driver": 6,
}
RECORD_HEADER = "core/context.h"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def violations(src):
    found = []
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        if folder not in FLOORS:
            found.append(f"{folder}/: folder has no floor; add it to FLOORS")
            continue
        for name in sorted(os.listdir(path)):
            rel = f"{folder}/{name}"
            if rel == RECORD_HEADER or not name.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(path, name), encoding="utf-8") as f:
                text = f.read()
            for target in INCLUDE.findall(text):
                if target not in FLOORS:
                    found.append(f"{rel}: includes unknown folder {target}/")
                elif FLOORS[target] > FLOORS[folder]:
                    found.append(f"{rel}: includes {target}/ from a higher floor")
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    found = violations(src)
    for line in found:
        print(line)
    print(f"{len(found)} include(s) against the floors")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
