#!/usr/bin/env python3
"""Fails when the include graph inside the folders of src/ has too many cycles.

A unit is a header with its source file of the same name; a unit depends on
another of its folder when either of its files includes the other's
header. A cycle is a strongly connected group of two or more units: none of
them can be built, tested or understood without all the others. The check
counts such groups in every folder and fails above the allowance; with -v
it lists every group with the includes that close it.
"""
import os
import re
import sys
import tempfile

ALLOWED = 3
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)\.h"', re.M)


def unit_graph(src):
    """{folder/unit: {folder/unit it includes: [file that includes it]}}; a
    unit of a room src/X/Y/ is X/Y/name and belongs to folder X."""
    graph = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        for root, dirs, names in os.walk(path):
            dirs.sort()
            for name in sorted(names):
                stem, ext = os.path.splitext(name)
                if ext not in (".h", ".cpp"):
                    continue
                rel = os.path.relpath(os.path.join(root, name), src).replace(os.sep, "/")
                unit = os.path.splitext(rel)[0]
                edges = graph.setdefault(unit, {})
                with open(os.path.join(root, name), encoding="utf-8") as f:
                    text = f.read()
                for target_folder, target in INCLUDE.findall(text):
                    other = f"{target_folder}/{target}"
                    if target_folder == folder and other != unit:
                        edges.setdefault(other, []).append(rel[len(folder) + 1:])
    return graph


def cycles(graph):
    """The strongly connected groups of two or more units (Tarjan)."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []
    counter = [0]

    def visit(start):
        work = [(start, iter(sorted(graph.get(start, {}))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            unit, successors = work[-1]
            advanced = False
            for other in successors:
                if other not in index:
                    index[other] = low[other] = counter[0]
                    counter[0] += 1
                    stack.append(other)
                    on_stack.add(other)
                    work.append((other, iter(sorted(graph.get(other, {})))))
                    advanced = True
                    break
                if other in on_stack:
                    low[unit] = min(low[unit], index[other])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[unit])
            if low[unit] == index[unit]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == unit:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return sorted(groups)


def verdict(groups):
    return 1 if len(groups) > ALLOWED else 0


def self_test():
    """Builds a small tree with known cycles and checks that they are found:
    two two-unit cycles, one through three units and a source file, one
    across a header-only unit, one through a unit of a room (a sub-folder),
    and units that only form a chain."""
    files = {
        "a/x.h": ['a/y.h'], "a/y.h": [], "a/y.cpp": ['a/x.h'],
        "a/p.h": [], "a/p.cpp": ['a/q.h'], "a/q.h": [], "a/q.cpp": ['a/r.h'], "a/r.h": ['a/p.h'],
        "a/chain1.h": ['a/chain2.h'], "a/chain2.h": ['a/chain3.h'], "a/chain3.h": ['b/x.h'],
        "b/x.h": ['b/y.h'], "b/y.h": ['b/x.h'],
        "b/only.h": [], "b/only.cpp": ['b/only.h', 'a/x.h'],
        "c/s.h": [], "c/s.cpp": ['c/t.h'], "c/t.h": ['c/s.h'],
        "d/room/u.h": [], "d/room/u.cpp": ['d/v.h'], "d/v.h": ['d/room/u.h'], "d/room/w.h": ['d/v.h'],
    }
    with tempfile.TemporaryDirectory() as src:
        for name, includes in files.items():
            os.makedirs(os.path.join(src, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(src, name), "w", encoding="utf-8") as f:
                f.write("".join(f'#include "{i}"\n' for i in includes))
        found = cycles(unit_graph(src))
    wanted = [["a/p", "a/q", "a/r"], ["a/x", "a/y"], ["b/x", "b/y"], ["c/s", "c/t"], ["d/room/u", "d/v"]]
    if found != wanted or verdict(found) != 1 or verdict(found[:ALLOWED]) != 0:
        print(f"self test: found {found}, wanted {wanted}")
        return 1
    print(f"self test: {len(found)} cycles found as built")
    return 0


def main():
    if "--self-test" in sys.argv[1:]:
        return self_test()
    args = [a for a in sys.argv[1:] if a != "-v"]
    verbose = "-v" in sys.argv[1:]
    src = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    graph = unit_graph(src)
    groups = cycles(graph)
    for group in groups:
        print("cycle: " + ", ".join(group))
        if verbose:
            members = set(group)
            for unit in group:
                for other, files in sorted(graph[unit].items()):
                    if other in members:
                        print(f"    {unit} -> {other} ({', '.join(sorted(set(files)))})")
    print(f"{len(groups)} include cycle(s) inside folders, at most {ALLOWED} allowed")
    return verdict(groups)


if __name__ == "__main__":
    sys.exit(main())
