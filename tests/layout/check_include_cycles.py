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

ALLOWED = 3
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/([^"]+)\.h"', re.M)


def unit_graph(src):
    """{folder/unit: {folder/unit it includes: [file that includes it]}}."""
    graph = {}
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            stem, ext = os.path.splitext(name)
            if ext not in (".h", ".cpp"):
                continue
            unit = f"{folder}/{stem}"
            edges = graph.setdefault(unit, {})
            with open(os.path.join(path, name), encoding="utf-8") as f:
                text = f.read()
            for target_folder, target in INCLUDE.findall(text):
                other = f"{target_folder}/{target}"
                if target_folder == folder and other != unit:
                    edges.setdefault(other, []).append(name)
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


def main():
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
    return 1 if len(groups) > ALLOWED else 0


if __name__ == "__main__":
    sys.exit(main())
