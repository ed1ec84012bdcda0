#!/usr/bin/env python3
"""Fails when a source folder reaches up to a folder on a higher floor.

The folders of src/ stand on floors: the ground (core), then output and
options, the linear algebra, the problem layer, the LP and QP engines, the
algorithms and, on top, the drivers. A folder may include its own headers and those of lower floors.
The one exception is the context record's own header, which gathers the
field groups of every floor into one record.

Through that record every file can reach every field group, so includes
alone do not show a lower floor touching an upper floor's state. A field
group belongs to the floor of the header that declares its type; a file on
a lower floor may neither name that type nor use the group (a context's
`ctx->barrier`, or a member of the group, `.barrier.x`). The record's own
code (its header and the checksum over all of it) is exempt, and so are
the settings, which every floor reads.

Except the linear algebra: its callers resolve the options into the
settings records it takes, so that it can be used and tested without a
solve's options.  A file there may neither name an option record's type
nor reach a context's option records.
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
    "lpengine": 5,
    "barrier": 6,
    "activeset": 6,
    "minlp": 6,
    "driver": 7,
}
RECORD_HEADER = "core/context.h"
RECORD_FILES = {RECORD_HEADER, "core/context.cpp"}
# The settings: the options floor declares them, every floor reads them.
SETTINGS = {"options", "lateOptions"}
# Reads of the internal problem and the BLAS route from below, known and
# left for a step of their own; any other reach fails.
KNOWN_REACHES = {
    ("core/objective_sense.h", "internal"),
    ("output/final_report.cpp", "internal"),
    ("output/problem_characteristics.cpp", "internal"),
    ("options/option_access.cpp", "blas"),
}
# Folders that take settings records instead of reading the options.
OPTION_FREE = {"linalg"}
OPTION_TYPES = re.compile(r"\b(OptionFields|LateOptionFields|ResolvedOptions)\b")
OPTION_RECORDS = re.compile(r"(?:->|\.)\s*(options|lateOptions|resolved)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)
RECORD = re.compile(r"struct\s+ODX_context\s*\{(.*?)\n\};", re.S)
MEMBER = re.compile(r"^\s*([A-Z]\w*)\s+(\w+)\s*;", re.M)
# Comments and literals say nothing about what the code touches.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', re.S)
# The names a file gives its contexts, besides ctx.
CONTEXT_NAME = re.compile(r"\bODX_context\s*(?:\*\s*(?:const\s+)?|&\s*)(\w+)")


def source_files(src):
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            if name.endswith((".h", ".cpp")):
                yield folder, name, os.path.join(path, name)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def field_groups(src):
    """{field name: (type name, floor)} of the groups of ODX_context whose
    type a folder of src/ declares."""
    record = RECORD.search(NOISE.sub("", read(os.path.join(src, RECORD_HEADER))))
    if record is None:
        return {}
    members = MEMBER.findall(record.group(1))
    wanted = {t for t, _ in members}
    home = {}
    for folder, _, path in source_files(src):
        if folder not in FLOORS:
            continue
        for t in re.findall(r"^\s*struct\s+(\w+)\s*\{", read(path), re.M):
            if t in wanted:
                home[t] = FLOORS[folder]
    return {name: (t, home[t]) for t, name in members if t in home}


def upper_state(rel, folder, text, groups):
    found = []
    code = NOISE.sub("", text)
    names = {"ctx"} | set(CONTEXT_NAME.findall(code))
    receivers = "|".join(sorted(re.escape(n) for n in names))
    for field, (type_name, floor) in sorted(groups.items()):
        if floor <= FLOORS[folder] or field in SETTINGS or (rel, field) in KNOWN_REACHES:
            continue
        if re.search(rf"\b{type_name}\b", code):
            found.append(f"{rel}: names {type_name}, a field group of a higher floor")
        whole = re.search(rf"\b(?:{receivers})\s*->\s*{field}\b", code)
        member = re.search(rf"(?:->|\.)\s*{field}\s*(?:\.|->|\[)", code)
        if whole or member:
            found.append(f"{rel}: uses the field group {field} of a higher floor")
    return found


def option_reads(rel, text):
    code = NOISE.sub("", text)
    found = [f"{rel}: names {t}; take a settings record instead" for t in sorted(set(OPTION_TYPES.findall(code)))]
    found += [f"{rel}: reads the option record {r}; take a settings record instead"
              for r in sorted(set(OPTION_RECORDS.findall(code)))]
    return found


def violations(src):
    found = []
    groups = field_groups(src)
    for folder in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, folder)) and folder not in FLOORS:
            found.append(f"{folder}/: folder has no floor; add it to FLOORS")
    for folder, name, path in source_files(src):
        if folder not in FLOORS:
            continue
        rel = f"{folder}/{name}"
        if rel in RECORD_FILES:
            continue
        text = read(path)
        for target in INCLUDE.findall(text):
            if target not in FLOORS:
                found.append(f"{rel}: includes unknown folder {target}/")
            elif FLOORS[target] > FLOORS[folder]:
                found.append(f"{rel}: includes {target}/ from a higher floor")
        found.extend(upper_state(rel, folder, text, groups))
        if folder in OPTION_FREE:
            found.extend(option_reads(rel, text))
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    found = violations(src)
    for line in found:
        print(line)
    print(f"{len(found)} reach(es) against the floors")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
