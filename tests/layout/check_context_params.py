#!/usr/bin/env python3
"""Counts the functions declared in a folder's headers that take the whole
context, and fails when half of them or more do.

Inner numeric steps take the arrays, small structs and field groups they
compute on; only what logs, allocates or unwinds takes the context.  For
each folder named on the command line this prints "N of M functions take
the context", where M counts the free functions declared in the folder's
headers and in those of its rooms (declarations and inline definitions, templates included; members
of structs and classes and function-pointer fields are not free functions)
and N those with a parameter of type `ODX_context` (a pointer or a
reference; a parameter that is itself a function pointer whose own
parameters name the context does not count).

Usage: check_context_params.py [--report] SRC FOLDER...
  --report   print the counts only and exit 0.
  --self-test  run the parser over its table of cases.
"""
import os
import re
import sys

PREPROCESSOR = re.compile(r"^[ \t]*#(?:[^\n]*\\\n)*[^\n]*", re.M)
NOISE = re.compile(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])\'', re.S)
NOT_DECLARATIONS = re.compile(r"^\s*(?:typedef|using|static_assert|friend|return)\b")
TYPE_BODY = re.compile(r"\b(?:struct|class|union|enum)\b")
OPEN_BLOCK = re.compile(r"\b(?:namespace\b[\w\s:]*|extern\s*\"\")\s*$")
TEMPLATE = re.compile(r"^\s*template\s*<")


def strip(text):
    text = NOISE.sub(lambda m: '""' if m.group(0).startswith('"') else " ", text)
    return PREPROCESSOR.sub("", text)


def skip_template_prefix(head):
    """The head without a leading template<...> (nested brackets allowed)."""
    m = TEMPLATE.match(head)
    while m:
        depth, i = 0, m.end() - 1
        while i < len(head):
            if head[i] == "<":
                depth += 1
            elif head[i] == ">":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        head = head[i + 1:]
        m = TEMPLATE.match(head)
    return head


def balanced(text, start):
    """Index just past the bracket group that opens at text[start]."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    close = pairs[text[start]]
    depth = 0
    for i in range(start, len(text)):
        if text[i] == text[start]:
            depth += 1
        elif text[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
    return len(text)


def declared_function(statement):
    """(name, parameter text) when the statement declares a free function,
    else None."""
    head = skip_template_prefix(statement)
    if NOT_DECLARATIONS.match(head):
        return None
    open_paren = head.find("(")
    if open_paren < 0:
        return None
    before = head[:open_paren]
    operator = re.search(r"\boperator\b(.*)$", before, re.S)
    if operator:
        name, prefix = "operator" + operator.group(1).strip(), before[:operator.start()]
    else:
        m = re.search(r"(~?[A-Za-z_]\w*)\s*$", before)
        if not m:
            # A function-pointer variable: `void (*f)(...)`.
            return None
        name, prefix = m.group(1), before[:m.start()]
    # An initialised variable (`int x = f(1)`) is no function, and neither
    # is a call or a macro use without a type in front.
    if "=" in prefix or not re.search(r"\w", prefix):
        return None
    end = balanced(head, open_paren)
    rest = head[end:].strip()
    # After the parameters: qualifiers, a trailing return type, `= delete`
    # or `= default`, or nothing.
    if rest and not re.match(r"^(?:const|noexcept(?:\s*\([^)]*\))?|override|final|->[^;]*|=\s*(?:delete|default|0)|"
                             r"__attribute__\s*\(\(.*\)\)|\s)*$", rest, re.S):
        return None
    return name, head[open_paren + 1:end - 1]


def takes_context(parameters):
    # Bracket groups inside the list are function-pointer parameters or
    # default arguments: what they name is not a parameter of this function.
    flat = parameters
    while True:
        inner = re.sub(r"\([^()]*\)", " ", flat)
        if inner == flat:
            break
        flat = inner
    return re.search(r"\bODX_context\b\s*(?:const\s*)?[*&]", flat) is not None


def functions(text):
    """(name, takes the context) of every free function the text declares."""
    code = strip(text)
    found = []
    depth_open = 0  # namespace / extern blocks being looked through
    statement_start = 0
    i = 0
    while i < len(code):
        ch = code[i]
        if ch == ";":
            f = declared_function(code[statement_start:i])
            if f:
                found.append((f[0], takes_context(f[1])))
            statement_start = i + 1
        elif ch == "{":
            head = code[statement_start:i]
            if OPEN_BLOCK.search(head):
                depth_open += 1
                statement_start = i + 1
            else:
                end = balanced(code, i)
                bare = skip_template_prefix(head)
                f = None if TYPE_BODY.search(bare) or "=" in re.sub(r"\boperator\s*[^\s(]*", "", bare.split("(")[0]) else \
                    declared_function(head)
                if f:
                    # An inline definition: its body ends the statement.
                    found.append((f[0], takes_context(f[1])))
                    statement_start = end
                i = end
                continue
        elif ch == "}":
            depth_open -= 1
            statement_start = i + 1
        i += 1
    return found


def count(folder):
    """Over the headers of the folder and of its rooms (sub-folders)."""
    total = with_context = 0
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            if not name.endswith(".h"):
                continue
            with open(os.path.join(root, name), encoding="utf-8") as f:
                for _, ctx in functions(f.read()):
                    total += 1
                    with_context += 1 if ctx else 0
    return with_context, total


SELF_TEST_CASES = (
    ("void f(ODX_context *ctx);", [("f", True)]),
    ("int g(const double *x, int n);", [("g", False)]),
    # Multi-line, default arguments, comments and strings.
    ("int h(ODX_context *ctx,  // the context\n      const double *x /* ( */, int mode = max(1, 2),\n"
     "      const char *s = \"ODX_context *\");", [("h", True)]),
    ("double dot(int n, const double *a, const double *b = nullptr);", [("dot", False)]),
    # Templates and inline functions with bodies.
    ("template <typename T, int N = sizeof(T)>\ninline T pick(const ODX_context &ctx, T a) {\n"
     "  if (a) { return a; }\n  return T();\n}", [("pick", True)]),
    ("inline bool small(double v) { return v < 1e-8; }\nvoid after(ODX_context *c);",
     [("small", False), ("after", True)]),
    # Struct members, function-pointer fields and constructors are not free
    # functions; forward declarations and variables are not functions.
    ("struct ODX_context;\nstruct Rule {\n  void (*fill)(ODX_context *ctx, void *data);\n"
     "  int size() const { return 1; }\n  Rule(ODX_context *ctx);\n};\nvoid free1(Rule *r);",
     [("free1", False)]),
    ("constexpr int LIMIT = max(2, 3);\nextern const Table TABLE[4];\nstatic const Row ROWS[] = {{1, 2}, {3, 4}};",
     []),
    ("typedef void (*Hook)(ODX_context *ctx);\nusing Fill = void (*)(ODX_context *);\nvoid (*hook)(ODX_context *ctx);",
     []),
    # A function-pointer parameter that names the context is not the context.
    ("void install(void (*run)(ODX_context *ctx), int k);", [("install", False)]),
    ("void both(ODX_context **slot, void (*run)(ODX_context *));", [("both", True)]),
    # Namespaces and extern blocks are looked through; enums are skipped.
    ("namespace odx {\nenum class Kind : int { A = 1, B };\nint kind(const ODX_context *ctx);\n}\n"
     "extern \"C\" {\nint ODX_thing(ODX_context *ctx, int v);\n}", [("kind", True), ("ODX_thing", True)]),
    ("#define STEP(x) f(x)\n#pragma once\n#include \"a.h\"\nvoid g(int a);", [("g", False)]),
    ("inline bool operator==(const Rule &a, const Rule &b) { return a.k == b.k; }", [("operator==", False)]),
    ("[[nodiscard]] int rc(ODX_context *ctx) noexcept;\nint gone(int) = delete;", [("rc", True), ("gone", False)]),
)


def self_test():
    failed = 0
    for text, expected in SELF_TEST_CASES:
        got = functions(text)
        if got != expected:
            print("self test failed for %r:\n  got      %r\n  expected %r" % (text, got, expected))
            failed += 1
    return 1 if failed else 0


def main(argv):
    if argv[:1] == ["--self-test"]:
        return self_test()
    report = argv[:1] == ["--report"]
    if report:
        argv = argv[1:]
    if len(argv) < 2:
        print(__doc__)
        return 2
    src, folders = argv[0], argv[1:]
    bad = False
    for folder in folders:
        with_context, total = count(os.path.join(src, folder))
        print("%s: %d of %d functions take the context" % (folder, with_context, total))
        if with_context * 2 >= total and total > 0:
            bad = True
            if not report:
                print("%s: half or more of its header functions take the whole context" % folder)
    return 1 if bad and not report else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
