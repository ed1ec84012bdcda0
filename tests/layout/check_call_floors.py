#!/usr/bin/env python3
"""Fails when an object of a lower floor of src/ calls up into a higher one.

The includes (check_floors.py) do not show every arrow: a file can call a
function of a higher floor through a declaration of its own, or through a
public entry of include/ondrix.h that the driver floor defines.  The object
files do: a symbol an object leaves undefined and that only objects of
higher floors define is a call (or a reference) up the floors, and with the
calls down it closes a circle across folders.  A lower floor reaches the
floors above only through what they install (function tables, callbacks).

The rooms of a split folder (check_rooms.py) stand on floors of their
own: an object of a room may not call up into a higher room of its folder.
The module and the optimizer library, which are split into rooms but have
no floors of folders, are checked with --rooms FOLDER on their own objects.

Arguments: a file listing the objects, one per line (the build writes
it), optionally --nm PROGRAM and --rooms FOLDER.  The floor of an object of
the library is the folder that follows the last src/ of its path, its room
the sub-folder after that; under --rooms the room is the first folder of
the object's path inside its target's object folder (after a src/).
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_floors import FLOORS  # noqa: E402
from check_rooms import ROOMS  # noqa: E402

# Symbol kinds of nm that define a global symbol.
DEFINING = set("ABCDGRSTVWiu")


def floor_folder(path):
    parts = path.replace(os.sep, "/").split("/src/")
    if len(parts) < 2:
        return None
    return parts[-1].split("/")[0]


def room_index(folder, path):
    """The index of the object's room in ROOMS[folder], or None."""
    if folder not in ROOMS:
        return None
    path = path.replace(os.sep, "/")
    if folder.startswith("src/"):
        # src/<floor>/<room>/<file>
        inside = path.split("/src/")[-1].split("/")[1:]
    else:
        # <target>.dir/[src/]<room>/<file>
        parts = path.split("/")
        inside = next((parts[i + 1:] for i in range(len(parts) - 1, -1, -1) if parts[i].endswith(".dir")), parts)
        if inside and inside[0] == "src":
            inside = inside[1:]
    rooms = ROOMS[folder]
    return rooms.index(inside[0]) if len(inside) > 1 and inside[0] in rooms else None


def library_position(path):
    """(floor, folder, room index) of an object of the library."""
    folder = floor_folder(path)
    return FLOORS[folder], folder, room_index(f"src/{folder}", path)


def rooms_position(folder):
    return lambda path: (0, folder, room_index(folder, path))


def above(upper, lower):
    """Whether position upper stands above position lower."""
    if upper[0] != lower[0] or upper[1] != lower[1]:
        return upper[0] > lower[0]
    return upper[2] is not None and lower[2] is not None and upper[2] > lower[2]


def short(path):
    return path.replace(os.sep, "/").split("/src/")[-1]


def read_symbols(nm, objects):
    """{object: (set of defined symbols, set of undefined symbols)}."""
    symbols = {o: (set(), set()) for o in objects}
    for start in range(0, len(objects), 200):
        batch = objects[start:start + 200]
        out = subprocess.run([nm, "-A", "-P", *batch], check=True, capture_output=True, text=True).stdout
        for line in out.splitlines():
            path, _, rest = line.rpartition(": ")
            fields = rest.split()
            if len(fields) < 2 or path not in symbols:
                continue
            name, kind = fields[0], fields[1]
            if kind == "U":
                symbols[path][1].add(name)
            elif kind in DEFINING:
                symbols[path][0].add(name)
    return symbols


def violations(symbols, position=library_position):
    """Lines 'caller -> definer: symbol' for every reference up the floors."""
    where_is = {o: position(o) for o in symbols}
    definers = {}
    for obj, (defined, _) in symbols.items():
        for name in defined:
            definers.setdefault(name, []).append(obj)
    found = []
    for obj in sorted(symbols):
        here = where_is[obj]
        for name in sorted(symbols[obj][1]):
            where = definers.get(name)
            if not where:
                continue
            # Defined on the caller's floor or below (an inline function
            # every object keeps a copy of) is no arrow up.
            if all(above(where_is[d], here) for d in where):
                found.append(f"{short(obj)} -> {short(where[0])}: {name}")
    return found


def unknown_folders(objects):
    return sorted({floor_folder(o) for o in objects} - set(FLOORS))


def demangled(lines):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(lines), check=True, capture_output=True, text=True)
        return out.stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return lines


def self_test():
    def objects(**symbols):
        return {f"b/src/{k.replace('__', '/')}.cpp.o": v for k, v in symbols.items()}

    cases = [
        # (what, objects, references up expected)
        ("a call down", objects(driver__entry=(set(), {"f"}), core__x=({"f"}, set())), 0),
        ("a call up", objects(lpengine__qp=(set(), {"ODX_solve"}), driver__entry=({"ODX_solve"}, set())), 1),
        ("an inline copy below too", objects(barrier__x=(set(), {"g"}), driver__a=({"g"}, set()),
                                                output__b=({"g"}, set())), 0),
        ("beside, one floor", objects(barrier__a=(set(), {"h"}), minlp__b=({"h"}, set())), 0),
        ("outside the library", objects(core__x=(set(), {"memcpy"})), 0),
    ]
    failed = 0
    for what, symbols, expected in cases:
        got = len(violations(symbols))
        if got != expected:
            print(f"self-test '{what}': {got} reference(s) up, expected {expected}")
            failed += 1
    roomed = [
        # (what, objects, references up expected)
        ("a room calls a lower room", objects(minlp__search__a=(set(), {"f"}), minlp__basics__b=({"f"}, set())), 0),
        ("a room calls a higher room", objects(minlp__basics__a=(set(), {"f"}), minlp__search__b=({"f"}, set())), 1),
        ("one room", objects(minlp__search__a=(set(), {"f"}), minlp__search__b=({"f"}, set())), 0),
        ("a lower floor's higher room", objects(minlp__basics__a=(set(), {"f"}), problem__quasi_newton__b=({"f"}, set())), 0),
    ]
    for what, symbols, expected in roomed:
        got = len(violations(symbols))
        if got != expected:
            print(f"self-test '{what}': {got} reference(s) up, expected {expected}")
            failed += 1
    module = {"b/python/CMakeFiles/m.dir/basics/a.cpp.o": (set(), {"g"}),
              "b/python/CMakeFiles/m.dir/algebra/b.cpp.o": ({"g"}, set())}
    if len(violations(module, rooms_position("python"))) != 1:
        print("self-test: a call up between the module's rooms")
        failed += 1
    cases += roomed
    if floor_folder("b/CMakeFiles/x.dir/src/minlp/tree/node.cpp.o") != "minlp":
        print("self-test: the floor of an object in a sub-folder")
        failed += 1
    # The reading of nm's output, on an object compiled here.
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "up.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write("int ODX_solve_up();\nint f() { return ODX_solve_up(); }\n")
        obj = os.path.join(tmp, "src", "core", "up.cpp.o")
        os.makedirs(os.path.dirname(obj))
        try:
            subprocess.run(["c++", "-c", source, "-o", obj], check=True, capture_output=True)
        except (OSError, subprocess.CalledProcessError):
            obj = None
        if obj is not None:
            defined, undefined = read_symbols("nm", [obj])[obj]
            if not any("ODX_solve_up" in s for s in undefined) or not defined:
                print("self-test: nm's output read wrong")
                failed += 1
    print(f"{len(cases) + 3} self-test cases, {failed} failed")
    return 1 if failed else 0


def main():
    args = sys.argv[1:]
    if args == ["--self-test"]:
        return self_test()
    nm, rooms = "nm", None
    while len(args) >= 2 and args[0] in ("--nm", "--rooms"):
        if args[0] == "--nm":
            nm = args[1]
        else:
            rooms = args[1]
        args = args[2:]
    if len(args) != 1 or (rooms is not None and rooms not in ROOMS):
        print("usage: check_call_floors.py [--nm PROGRAM] [--rooms FOLDER] OBJECT_LIST | --self-test")
        return 2
    with open(args[0], encoding="utf-8") as f:
        objects = [line.strip() for line in f if line.strip()]
    missing = [o for o in objects if not os.path.exists(o)]
    if not objects or missing:
        print(f"{len(missing)} of {len(objects)} object file(s) missing (build the library first)")
        return 1
    if rooms is None:
        strays = unknown_folders(objects)
        position = library_position
    else:
        strays = [o for o in objects if room_index(rooms, o) is None]
        position = rooms_position(rooms)
    if strays:
        print(f"objects outside the floors or rooms: {', '.join(str(s) for s in strays)}")
        return 1
    found = violations(read_symbols(nm, objects), position)
    for line in demangled(found):
        print(line)
    print(f"{len(objects)} objects, {len(found)} reference(s) up the floors")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
