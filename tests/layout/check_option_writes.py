#!/usr/bin/env python3
"""Fails when the algorithms write an option while a solve runs.

The options (the user's record `options`, the debug options `lateOptions`
and the values the set-up resolved, `resolved`) are read-only once a solve
has started: what an algorithm switches on its own (the mu rule's fallback,
the feasibility phase's settings, the bound mode, the penalty parameters)
lives in its own mode record.  In the algorithm folders this check finds
every assignment to a member of those records, every increment of one and
every non-const reference or pointer that could write one later.  A place
that must stay (a changed value the user reads back after the solve) is
listed in DOCUMENTED with the file and the record's member; the code says
why at that place.
"""
import os
import re
import sys

FOLDERS = ("barrier", "activeset", "lpengine")
RECORDS = ("options", "lateOptions", "resolved")
# (file relative to src, record.member) of the writes kept on purpose.
DOCUMENTED = set()

NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', re.S)
RECORD = "|".join(RECORDS)
# ctx->resolved.nu = ..., o.maxit += ..., ++ctx->options.maxit
ASSIGN = re.compile(r"(?:->|\.)(" + RECORD + r")\.(\w+)(?:\[[^\]]*\])?\s*(?:[-+*/%&|^]|<<|>>)?=(?!=)")
INCREMENT = re.compile(r"(?:\+\+|--)\s*\w+(?:->|\.)(" + RECORD + r")\.(\w+)|(?:->|\.)(" + RECORD + r")\.(\w+)\s*(?:\+\+|--)")
# int &linsolver = ctx->resolved.linsolver;  OptionFields &o = ctx->options;  &ctx->resolved
ALIAS = re.compile(r"(?<!const )\b(?:int|double|char|OptionFields|ResolvedOptions|LateOptionFields|auto)\s*[&*]\s*\w+\s*=\s*&?\s*\w+(?:->|\.)(" + RECORD + r")\b(?:\.(\w+))?")
# An address taken (a unary &: after an opening bracket, a comma, an
# assignment or return), not a logical or bitwise and.
ADDRESS = re.compile(r"(?:[(,={?:]|\breturn)\s*&\s*\w+(?:->|\.)(" + RECORD + r")\b(?:\.(\w+))?")


def findings(path, text):
    code = NOISE.sub("", text)
    for pattern in (ASSIGN, INCREMENT, ALIAS, ADDRESS):
        for m in pattern.finditer(code):
            groups = [g for g in m.groups() if g is not None]
            record = groups[0]
            member = groups[1] if len(groups) > 1 else "*"
            line = code.count("\n", 0, m.start()) + 1
            yield line, "%s.%s" % (record, member), m.group(0).strip()


def main(src):
    bad = []
    for folder in FOLDERS:
        root = os.path.join(src, folder)
        if not os.path.isdir(root):
            continue
        for name in sorted(os.listdir(root)):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = folder + "/" + name
            with open(os.path.join(root, name), encoding="utf-8") as f:
                text = f.read()
            for line, member, snippet in findings(rel, text):
                if (rel, member) in DOCUMENTED:
                    continue
                bad.append("%s:%d: writes %s while a solve runs: %s" % (rel, line, member, snippet))
    for b in bad:
        print(b)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
