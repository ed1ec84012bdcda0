#!/usr/bin/env python3
"""Fails when a source folder reaches up to a folder on a higher floor.

The folders of src/ stand on floors: the ground (core), then output and
options, the linear algebra, the problem layer, the LP and QP engines, the
algorithms and, on top, the drivers. A folder may include its own headers and
those of lower floors; a file of a room (src/X/Y/) belongs to its folder X.

Through the context record every file can reach every field group, so
includes alone do not show a lower floor touching an upper floor's state.
The types of the record's groups are declared in core's room core/fields/,
which holds plain types only; each of its headers names the floor that owns
what it declares in a line `// Owning floor: barrier.`, and a record member
whose type no such header declares fails.  A file on a lower floor than the
owner may neither include that header, nor name the group's type, nor use
the group (a context's `ctx->barrier`, or a member of the group,
`.barrier.x`). A header of core/fields/ stands on its owner's floor. The
record's own code (its header and the checksum over all of it) may name and
include every group, and the settings, which every floor reads, belong to
no floor.

Except the linear algebra: its callers resolve the options into the
settings records it takes, so that it can be used and tested without a
solve's options.  A file there may neither name an option record's type
nor reach a context's option records.
"""
import os
import re
import sys
import tempfile

from check_context_params import functions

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
FIELDS_ROOM = "core/fields/"
OWNER_TAG = re.compile(r"^// Owning floor: (\w+)\.$", re.M)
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
INCLUDE = re.compile(r'^\s*#\s*include\s+"(([a-z_]+)/[^"]+)"', re.M)
RECORD = re.compile(r"struct\s+ODX_context\s*\{(.*?)\n\};", re.S)
MEMBER = re.compile(r"^\s*([A-Z]\w*)\s+(\w+)\s*;", re.M)
# Comments and literals say nothing about what the code touches.
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', re.S)
# The names a file gives its contexts, besides ctx.
CONTEXT_NAME = re.compile(r"\bODX_context\s*(?:\*\s*(?:const\s+)?|&\s*)(\w+)")


def source_files(src):
    """(folder, path relative to src, path) of every source file; a file of
    a room src/X/Y/ belongs to folder X."""
    for folder in sorted(os.listdir(src)):
        path = os.path.join(src, folder)
        if not os.path.isdir(path):
            continue
        for root, dirs, names in os.walk(path):
            dirs.sort()
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    full = os.path.join(root, name)
                    yield folder, os.path.relpath(full, src).replace(os.sep, "/"), full


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def owners(src):
    """({header of core/fields: owning folder}, complaints)."""
    owned, found = {}, []
    for folder, rel, path in source_files(src):
        if not rel.startswith(FIELDS_ROOM):
            continue
        text = read(path)
        tags = OWNER_TAG.findall(text)
        if len(tags) != 1 or tags[0] not in FLOORS:
            found.append(f"{rel}: needs one line `// Owning floor: <folder>.` naming a folder of FLOORS")
            continue
        owned[rel] = tags[0]
        for name, _ in functions(text):
            found.append(f"{rel}: declares the function {name}; {FIELDS_ROOM} holds plain types only")
    return owned, found


def field_groups(src, owned):
    """({field name: (type name, floor)} of the groups of ODX_context,
    complaints about groups without an owner)."""
    record = RECORD.search(NOISE.sub("", read(os.path.join(src, RECORD_HEADER))))
    if record is None:
        return {}, [f"{RECORD_HEADER}: struct ODX_context not found"]
    members = MEMBER.findall(record.group(1))
    wanted = {t for t, _ in members}
    home = {}
    for folder, rel, path in source_files(src):
        if rel not in owned:
            continue
        for t in re.findall(r"^\s*struct\s+(\w+)\s*\{", read(path), re.M):
            if t in wanted:
                home[t] = FLOORS[owned[rel]]
    found = [f"ODX_context::{name}: its type {t} has no owner: no header of {FIELDS_ROOM} "
             "with an owner line declares it" for t, name in members if t not in home]
    return {name: (t, home[t]) for t, name in members if t in home}, found


def upper_state(rel, floor, text, groups):
    found = []
    code = NOISE.sub("", text)
    names = {"ctx"} | set(CONTEXT_NAME.findall(code))
    receivers = "|".join(sorted(re.escape(n) for n in names))
    for field, (type_name, group_floor) in sorted(groups.items()):
        if group_floor <= floor or field in SETTINGS or (rel, field) in KNOWN_REACHES:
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
    owned, found = owners(src)
    groups, unowned = field_groups(src, owned)
    found += unowned
    for folder in sorted(os.listdir(src)):
        if os.path.isdir(os.path.join(src, folder)) and folder not in FLOORS:
            found.append(f"{folder}/: folder has no floor; add it to FLOORS")
    for folder, rel, path in source_files(src):
        if folder not in FLOORS:
            continue
        floor = FLOORS[owned.get(rel, folder)]
        text = read(path)
        for header, target in INCLUDE.findall(text):
            if target not in FLOORS:
                found.append(f"{rel}: includes unknown folder {target}/")
            elif FLOORS[target] > FLOORS[folder]:
                found.append(f"{rel}: includes {target}/ from a higher floor")
            elif header in owned and FLOORS[owned[header]] > floor and rel not in RECORD_FILES:
                found.append(f"{rel}: includes {header}, owned by the higher floor {owned[header]}")
        if rel in RECORD_FILES:
            continue
        found.extend(upper_state(rel, floor, text, groups))
        if folder in OPTION_FREE:
            found.extend(option_reads(rel, text))
    return found


SELF_TEST_TREE = {
    "core/context.h": '#include "core/fields/barrier_state.h"\n#include "core/fields/context_header.h"\n'
                      "struct ODX_context {\n  ContextHeader header;\n  OptionFields options;\n"
                      "  BarrierState barrier;\n  ProblemData problem;\n  Orphan orphan;\n};\n",
    "core/context.cpp": "int sum(const ODX_context *ctx) { return ctx->barrier.x; }\n",
    "core/fields/context_header.h": "// Owning floor: core.\nstruct ContextHeader {\n  int x;\n};\n",
    "core/fields/option_fields.h": "// Owning floor: options.\nstruct OptionFields {\n  int x;\n};\n",
    "core/fields/barrier_state.h": "// Owning floor: barrier.\nstruct BarrierState {\n  int x;\n};\n",
    "core/fields/problem_data.h": "struct ProblemData {\n  int x;\n};\n",
    "core/fields/helpers.h": "// Owning floor: core.\nvoid helper(int k);\n",
    "problem/orphan.h": "struct Orphan {\n  int x;\n};\n",
    "problem/uses_barrier.cpp": "void g(ODX_context *ctx) { ctx->barrier.x = 1; }\n",
    "problem/reads_options.cpp": "int h(ODX_context *ctx) { return ctx->options.x; }\n",
    "problem/room/names_barrier.h": '#include "core/fields/barrier_state.h"\nint k(const BarrierState &b);\n',
    "problem/room/up.cpp": '#include "driver/x.h"\n',
    "barrier/fine.cpp": '#include "core/fields/barrier_state.h"\nvoid f(ODX_context *ctx) { ctx->barrier.x = 2; }\n',
}
SELF_TEST_FOUND = [
    "ODX_context::orphan: its type Orphan has no owner: no header of core/fields/ with an owner line declares it",
    "ODX_context::problem: its type ProblemData has no owner: no header of core/fields/ with an owner line declares it",
    "core/fields/helpers.h: declares the function helper; core/fields/ holds plain types only",
    "core/fields/problem_data.h: needs one line `// Owning floor: <folder>.` naming a folder of FLOORS",
    "problem/room/names_barrier.h: includes core/fields/barrier_state.h, owned by the higher floor barrier",
    "problem/room/names_barrier.h: names BarrierState, a field group of a higher floor",
    "problem/room/up.cpp: includes driver/ from a higher floor",
    "problem/uses_barrier.cpp: uses the field group barrier of a higher floor",
]


def self_test():
    """Runs the check over a small tree with known reaches: a group's use and
    its type named below its owner (also from a room), a record member
    without an owner, a header of core/fields/ without its owner line or
    with a function; the record's own code, the owner's own use and the
    settings pass."""
    with tempfile.TemporaryDirectory() as src:
        for name, text in SELF_TEST_TREE.items():
            os.makedirs(os.path.join(src, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(src, name), "w", encoding="utf-8") as f:
                f.write(text)
        found = sorted(violations(src))
    if found != sorted(SELF_TEST_FOUND):
        print("self test: found")
        print("\n".join(found))
        print("wanted")
        print("\n".join(sorted(SELF_TEST_FOUND)))
        return 1
    print(f"self test: {len(found)} reaches found as planted")
    return 0


def main():
    if "--self-test" in sys.argv[1:]:
        return self_test()
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    found = violations(src)
    for line in found:
        print(line)
    print(f"{len(found)} reach(es) against the floors")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
