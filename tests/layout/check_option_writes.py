#!/usr/bin/env python3
"""Fails when a solve writes an option of its own context while it runs.

The options (the user's record `options`, the debug options `lateOptions`
and the values the set-up resolved, `resolved`) are read-only once a solve
has started: what an algorithm or a driver switches on its own (the mu
rule's fallback, the feasibility phase's settings, the bound mode, the
penalty parameters, a presolve switched off) lives in its own state.  In
the folders below and their rooms (sub-folders) this check finds every
assignment to a member of those records, every increment of one, every
address taken of one and every non-const reference or pointer that could
write one later, also through a local alias of a whole record
(`OptionFields &o = ctx->options`).

Three kinds of writes are not writes of a running solve:
- a write to another context's options, before that context's solve (the
  set-up of a node sub-solver, a worker, a nested model): the house names
  a function's own context `ctx`, every other context has another name
  (`sub`, `instance`, `nested`), so a write whose record hangs off any
  name but `ctx` is such a set-up;
- a write in a function of SETUP: the set-up of a solve before its method
  starts (AUTO resolution, the checks that switch an unusable choice);
- a write listed in DOCUMENTED: a changed value the user reads back after
  the solve; the code says why at that one place.
"""
import os
import re
import sys

FOLDERS = ("barrier", "activeset", "lpengine", "minlp", "driver")
RECORDS = ("options", "lateOptions", "resolved")
RECORD_TYPES = ("OptionFields", "LateOptionFields", "ResolvedOptions")
OWN_CONTEXT = "ctx"

# (file relative to src, function) whose writes are the set-up of a solve,
# before its method runs.
SETUP = {
    # The mixed-integer solve resolves its AUTO values and switches a method
    # that cannot run before the driver starts.
    ("minlp/entry/mip_solve.cpp", "resolveAutoOptions"),
    ("minlp/entry/mip_solve.cpp", "checkMethod"),
    ("minlp/entry/mip_solve.cpp", "firstCall"),
    # The continuous solve's set-up and its AUTO resolution.
    ("driver/solve_entry.cpp", "prepareSolve"),
    ("driver/solve_entry.cpp", "dispatch"),
    ("driver/auto_resolution.cpp", "resolveLimitAndSwitchRule"),
    ("driver/auto_resolution.cpp", "resolveBarrierDefaults"),
    ("driver/auto_resolution.cpp", "resolveSolverChoices"),
    ("driver/auto_resolution.cpp", "clearHonorBounds"),
    ("driver/auto_resolution.cpp", "copyResolvedOptions"),
    ("driver/auto_resolution.cpp", "identifyProblemClass"),
    ("driver/auto_resolution.cpp", "resolveAutoOptions"),
    ("driver/auto_resolution.cpp", "applyResolutionPostRules"),
}

# (file relative to src, record.member) of the writes kept on purpose.
DOCUMENTED = {
    # The MIP's time limits hold for that solve and stay afterwards: the
    # user reads them back from maxtime_cpu and maxtime_real.
    ("minlp/search/misqp.cpp", "options.maxtime_cpu"),
    ("minlp/search/misqp.cpp", "options.maxtime_real"),
    # A multistart run replaces ms_maxsolves 0 by its default, and the
    # value stays in the option after the run.
    ("driver/multistart_driver.cpp", "options.ms_maxsolves"),
    # A node sub-solver raises its own bar_maxcrossit for an infeasible
    # barrier end; the raised value stays for its later node solves.
    ("driver/single_alg_driver.cpp", "options.bar_maxcrossit"),
    # A crossover goes on as an active-set solve and the ended solve stays
    # one (the final report and the evaluation routes read it).
    ("driver/single_alg_driver.cpp", "resolved.algorithm"),
}

RECORD = "|".join(RECORDS)
TYPE = "|".join(RECORD_TYPES)
ASSIGN_OP = r"\s*(?:[-+*/%&|^]|<<|>>)?=(?!=)"
INDEX = r"(?:\[[^\]]*\])?"


def strip_noise(text):
    """Comments, strings and characters blanked out, lines kept."""
    noise = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', re.S)
    return noise.sub(lambda m: "\n" * m.group(0).count("\n") if m.group(0).startswith("/*") else '""'
                     if m.group(0).startswith('"') else "", text)


def functions(code):
    """(name, start, end) of each function body at file level; namespace and
    extern blocks are looked through, class bodies are not functions."""
    result = []
    depth = 0
    transparent = []  # depths of namespace / extern "C" blocks
    i = 0
    while i < len(code):
        ch = code[i]
        if ch == "{":
            head = code[max(0, code.rfind(";", 0, i), code.rfind("}", 0, i)) + 1:i]
            if depth == len(transparent) and re.search(r"\b(?:namespace\b[^{]*|extern\s*\"\")\s*$", head):
                transparent.append(depth)
                depth += 1
                i += 1
                continue
            if depth == len(transparent):
                name = re.search(r"(~?\w+)\s*\([^;]*\)\s*(?:const\s*)?(?:noexcept\s*)?(?:->[^{]*)?$", head, re.S)
                if name and not re.search(r"\b(?:struct|class|union|enum)\b", head):
                    end = matching_brace(code, i)
                    result.append((name.group(1), i, end))
                    i = end + 1
                    continue
            depth += 1
        elif ch == "}":
            depth -= 1
            if transparent and transparent[-1] == depth:
                transparent.pop()
        i += 1
    return result


def matching_brace(code, start):
    depth = 0
    for j in range(start, len(code)):
        if code[j] == "{":
            depth += 1
        elif code[j] == "}":
            depth -= 1
            if depth == 0:
                return j
    return len(code) - 1


def writes(body):
    """(offset, base, record.member, snippet) of every write in one body."""
    direct = r"(\w+)\s*(?:->|\.)\s*(" + RECORD + r")\s*\.\s*(\w+)" + INDEX
    for m in re.finditer(direct + ASSIGN_OP, body):
        yield m.start(), m.group(1), "%s.%s" % (m.group(2), m.group(3)), m.group(0)
    for m in re.finditer(r"(?:\+\+|--)\s*" + direct + r"|" + direct + r"\s*(?:\+\+|--)", body):
        g = [x for x in m.groups() if x is not None]
        yield m.start(), g[0], "%s.%s" % (g[1], g[2]), m.group(0)
    # An address taken (a unary &: after an opening bracket, a comma, an
    # assignment or return), not a logical or bitwise and.
    address = r"(?:[(,={?:]|\breturn)\s*&\s*(\w+)\s*(?:->|\.)\s*(" + RECORD + r")\b(?:\s*\.\s*(\w+))?"
    for m in re.finditer(address, body):
        yield m.start(), m.group(1), "%s.%s" % (m.group(2), m.group(3) or "*"), m.group(0)
    # int &linsolver = ctx->resolved.linsolver;  OptionFields *o = &ctx->options;
    member_alias = (r"(?<!const )\b(?:int|double|char|auto)\s*[&*]\s*\w+\s*=\s*&?\s*(\w+)\s*(?:->|\.)\s*(" + RECORD +
                    r")\s*\.\s*(\w+)")
    for m in re.finditer(member_alias, body):
        yield m.start(), m.group(1), "%s.%s" % (m.group(2), m.group(3)), m.group(0)
    # A non-const alias of a whole record: its member writes count as
    # writes of the record, and so does a member or the alias handed to a
    # call, which may take it by reference.
    record_alias = (r"(?<!const )\b(?:" + TYPE + r"|auto)\s*([&*])\s*(\w+)\s*=\s*&?\s*(\w+)\s*(?:->|\.)\s*(" + RECORD +
                    r")\b(?!\s*\.)")
    for a in re.finditer(record_alias, body):
        pointer, name, base, record = a.group(1) == "*", a.group(2), a.group(3), a.group(4)
        rest_at = a.end()
        rest = body[rest_at:]
        access = r"\b" + name + (r"\s*->\s*" if pointer else r"\s*\.\s*") + r"(\w+)" + INDEX
        for m in re.finditer(access + ASSIGN_OP, rest):
            yield rest_at + m.start(), base, "%s.%s" % (record, m.group(1)), m.group(0)
        for m in re.finditer(r"(?:\+\+|--)\s*" + access + r"|" + access + r"\s*(?:\+\+|--)", rest):
            member = m.group(1) or m.group(2)
            yield rest_at + m.start(), base, "%s.%s" % (record, member), m.group(0)
        for m in re.finditer(r"(?:[(,={?:]|\breturn)\s*&\s*" + access, rest):
            yield rest_at + m.start(), base, "%s.%s" % (record, m.group(1)), m.group(0)
        for m in re.finditer(r"[(,]\s*" + access + r"\s*(?=[,)])", rest):
            yield rest_at + m.start(), base, "%s.%s" % (record, m.group(1)), m.group(0) + " (handed to a call)"
        for m in re.finditer(r"[(,]\s*&?\s*\b" + name + r"\b\s*(?=[,)])", rest):
            yield rest_at + m.start(), base, "%s.*" % record, m.group(0) + " (handed to a call)"


def findings(rel, text):
    code = strip_noise(text)
    for name, start, end in functions(code):
        if (rel, name) in SETUP:
            continue
        body = code[start:end]
        seen = set()
        for offset, base, member, snippet in writes(body):
            if base != OWN_CONTEXT or (rel, member) in DOCUMENTED:
                continue
            line = code.count("\n", 0, start + offset) + 1
            if (line, member) in seen:
                continue
            seen.add((line, member))
            yield line, name, member, " ".join(snippet.split())


def main(src):
    bad = []
    for folder in FOLDERS:
        root = os.path.join(src, folder)
        if not os.path.isdir(root):
            continue
        for here, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(here, name)
                rel = os.path.relpath(path, src).replace(os.sep, "/")
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                for line, function, member, snippet in sorted(findings(rel, text)):
                    bad.append("%s:%d: %s writes %s while a solve runs: %s" % (rel, line, function, member, snippet))
    for b in bad:
        print(b)
    return 1 if bad else 0


SELF_TEST_CASES = (
    # (code, findings as (function, member))
    ("void f(ODX_context *ctx) { ctx->options.maxit = 3; }", [("f", "options.maxit")]),
    ("void f(ODX_context *ctx) { ++ctx->resolved.maxit; }", [("f", "resolved.maxit")]),
    ("void f(ODX_context *ctx) { int &l = ctx->resolved.linsolver; l = 2; }", [("f", "resolved.linsolver")]),
    ("void f(ODX_context *ctx) { OptionFields &o = ctx->options;\n o.maxit += 1; }", [("f", "options.maxit")]),
    ("void f(ODX_context *ctx) { OptionFields *o = &ctx->options; o->nu = 1; }", [("f", "options.*"), ("f", "options.nu")]),
    ("void f(ODX_context *ctx) { OptionFields &o = ctx->options; g(ctx, o.mip_method); }", [("f", "options.mip_method")]),
    ("void f(ODX_context *ctx) { OptionFields &o = ctx->options; g(o); }", [("f", "options.*")]),
    ("void f(ODX_context *ctx) { load(ctx, &ctx->options.blasoption); }", [("f", "options.blasoption")]),
    # Reads, comparisons and const aliases are not writes.
    ("void f(ODX_context *ctx) { if (ctx->options.maxit == 3) g(ctx->options.maxit); }", []),
    ("void f(ODX_context *ctx) { const OptionFields &o = ctx->options; g(o.maxit); h(o); }", []),
    ("void f(ODX_context *ctx) { OptionFields &o = ctx->options; if (o.maxit >= 2 && x) g(ctx, 1 + o.maxit); }", []),
    ("void f(ODX_context *ctx) { // ctx->options.maxit = 3;\n }", []),
    # Another context's set-up before its solve.
    ("void f(ODX_context *ctx, ODX_context *sub) { sub->options.ms_enable = 0; }", []),
    ("void f(ODX_context *ctx, ODX_context *sub) { OptionFields &so = sub->options; so.presolve = 1; }", []),
    # Functions inside namespaces, one after another.
    ("namespace {\nvoid f(ODX_context *ctx) { }\n}\nvoid g(ODX_context *ctx) { ctx->lateOptions.debug = 0; }",
     [("g", "lateOptions.debug")]),
)


def self_test():
    failed = 0
    for code, expected in SELF_TEST_CASES:
        got = sorted((function, member) for _, function, member, _ in findings("x/y.cpp", code))
        if got != sorted(expected):
            print("self test failed for %r: got %r, expected %r" % (code, got, expected))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    sys.exit(main(sys.argv[1]))
