#!/usr/bin/env python3
"""Checks that no two source files of one target define the same file-local name.

The tree is a unity build (cmake/Toolchain.cmake): the .cpp files of a target are compiled in
batches, one batch being one translation unit. The anonymous namespaces of the files of a batch
are then one namespace, so two files that both define `Text` or `kUser` there clash. When the
two have the same signature the batch does not compile; when they differ (`Text(int)` and
`Text(std::string)`) they silently become overloads of each other, and a call in one file may
pick the other file's function. This check reports every such pair, whatever the batches.

A target's files are those of one directory below the repository root (src/base, tests/hall,
bench/slots, ...; see TARGET_DIRS). Names count per enclosing namespace: `Text` in the anonymous
namespace of tidedeck::gatesink and in that of tidedeck::micros do not meet.

  check_unity_names.py ROOT         one line per clash, exit status 1 when there is one
  check_unity_names.py --self-test  plants each kind of clash in a scratch tree and expects
                                    every one to be reported (and a clean tree to pass)
"""

import collections
import os
import re
import sys
import tempfile

# Directories whose .cpp files (below them, at any depth) make one target each; every direct
# subdirectory of tests/ and bench/ is one more.
TARGET_DIRS = ["src/base", "src/backend", "src/gate", "src/slots", "src/hall", "testkit", "tools/devplatform"]
PER_SUBDIR = ["tests", "bench"]

KEYWORDS = {
    "alignas", "alignof", "auto", "bool", "char", "const", "consteval", "constexpr", "constinit",
    "decltype", "double", "extern", "float", "inline", "int", "long", "noexcept", "operator",
    "requires", "short", "signed", "sizeof", "static", "static_assert", "thread_local", "unsigned",
    "void", "volatile", "mutable", "typename", "return", "template", "friend",
}

TOKEN = re.compile(r"[A-Za-z_]\w*|::|\d[\w.']*|\S")


def strip(text):
    """The code without comments, literals and preprocessor lines (literals become "")."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if line_start and c == "#":
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    i += 1
                i += 1
            continue
        line_start = c == "\n"
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            i = n if end < 0 else end + 2
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', text[i:i + 40])
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            end = text.find(")" + m.group(1) + '"', i + m.end())
            i = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""')
            continue
        if c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            out.append('""')
            continue
        out.append(c)
        i += 1
    return "".join(out)


def skip_balanced(tokens, i, open_, close):
    """The index after the token that closes the bracket at tokens[i]."""
    depth = 0
    while i < len(tokens):
        if tokens[i] == open_:
            depth += 1
        elif tokens[i] == close:
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def is_ident(t):
    return bool(re.match(r"[A-Za-z_]\w*$", t))


def declared_names(stmt):
    """The names a namespace-scope declaration defines (its tokens up to the body or ';')."""
    i = 0
    while i < len(stmt) and stmt[i] == "template":
        i = skip_balanced(stmt, i + 1, "<", ">") if i + 1 < len(stmt) and stmt[i + 1] == "<" else i + 1
    stmt = stmt[i:]
    if not stmt:
        return []
    first = stmt[0]
    if first in ("namespace", "static_assert") or first == ";":
        return []
    if first == "using":
        # An alias: the same alias text in two files names the same type, which is no clash.
        if len(stmt) > 2 and stmt[2] == "=" and is_ident(stmt[1]):
            return [(stmt[1], " ".join(stmt[3:]))]
        return []
    if first in ("struct", "class", "union", "enum"):
        rest = [t for t in stmt[1:] if t not in ("class", "struct", "final")]
        while rest and rest[0] == "[":
            rest = rest[skip_balanced(rest, 0, "[", "]"):]
        return [(rest[0], None)] if rest and is_ident(rest[0]) else []
    names = []
    # Declarators: split at top-level commas; each takes the last identifier before its '=',
    # '{', '(', '[' or the end. A '(' right after a name (not a keyword) makes a function.
    depth = 0
    angle = 0
    seg_start = 0
    seen_init = False
    i = 0
    while i < len(stmt):
        t = stmt[i]
        if t in "([{":
            if depth == 0 and not seen_init:
                prev = stmt[i - 1] if i > 0 else ""
                if t == "(" and (prev in KEYWORDS or not is_ident(prev)):
                    i = skip_balanced(stmt, i, "(", ")")
                    continue
                if is_ident(prev) and prev not in KEYWORDS:
                    names.append(prev)
                seen_init = True
                if t == "(":
                    return [(n, None) for n in names]  # a function: one name
            depth += 1
        elif t in ")]}":
            depth -= 1
        elif depth == 0 and not seen_init and t == "<":
            angle += 1
        elif depth == 0 and not seen_init and t == ">" and angle:
            angle -= 1
        elif depth == 0 and angle == 0 and t == "=" and not seen_init:
            prev = stmt[i - 1] if i > 0 else ""
            if is_ident(prev) and prev not in KEYWORDS:
                names.append(prev)
            seen_init = True
        elif depth == 0 and angle == 0 and t == ",":
            if not seen_init:
                prev = stmt[i - 1] if i > 0 else ""
                if is_ident(prev) and prev not in KEYWORDS:
                    names.append(prev)
            seen_init = False
            seg_start = i + 1
        i += 1
    if not seen_init and stmt:
        prev = stmt[-1]
        if is_ident(prev) and prev not in KEYWORDS and len(stmt) - seg_start > 1:
            names.append(prev)
    return [(n, None) for n in names]


def file_local_names(text):
    """(namespace, name, alias text or None) of the file's anonymous namespaces."""
    tokens = TOKEN.findall(strip(text))
    found = []
    # The scope stack: ("ns", name) for a named namespace, ("anon", None), or ("other", None).
    stack = []
    i = 0

    def in_anon_top():
        return bool(stack) and stack[-1][0] == "anon"

    def path():
        return "::".join(name for kind, name in stack if kind == "ns")

    while i < len(tokens):
        t = tokens[i]
        if t == "namespace":
            j = i + 1
            names = []
            while j < len(tokens) and (is_ident(tokens[j]) or tokens[j] == "::"):
                if tokens[j] != "::" and tokens[j] != "inline":
                    names.append(tokens[j])
                j += 1
            if j < len(tokens) and tokens[j] == "{":
                if names:
                    stack.extend(("ns", n) for n in names)
                    stack.append(("group", len(names)))
                else:
                    stack.append(("anon", None))
                i = j + 1
                continue
        if t == "}":
            if stack:
                top = stack.pop()
                if top[0] == "group":
                    for _ in range(top[1]):
                        stack.pop()
            i += 1
            continue
        if t == "{":
            stack.append(("other", None))
            i += 1
            continue
        if in_anon_top() and t != ";":
            # One declaration: up to ';' at this level, or the end of a function's or a macro's body.
            if re.match(r"[A-Z][A-Z0-9_]*$", t) and i + 1 < len(tokens) and tokens[i + 1] == "(":
                j = skip_balanced(tokens, i + 1, "(", ")")
                if j < len(tokens) and tokens[j] == "{":
                    j = skip_balanced(tokens, j, "{", "}")
                elif j < len(tokens) and tokens[j] in ("->", ".", "-"):
                    # A registration chain (BENCHMARK(f)->Args(...)...;) up to its ';'.
                    depth = 0
                    while j < len(tokens) and not (depth == 0 and tokens[j] == ";"):
                        depth += tokens[j] in "([{"
                        depth -= tokens[j] in ")]}"
                        j += 1
                i = j
                continue
            # A function ends at its body; any other declaration (a class, a variable with a
            # brace initialiser or a lambda) at its ';'.
            is_function = False if t in ("struct", "class", "union", "enum", "using") else None
            j = i
            depth = 0
            while j < len(tokens):
                tok = tokens[j]
                if depth == 0:
                    if tok == ";":
                        break
                    if tok == "{":
                        if is_function:
                            break
                        j = skip_balanced(tokens, j, "{", "}")
                        continue
                    if tok == "=" and is_function is None:
                        is_function = False
                    if tok == "(" and is_function is None:
                        prev = tokens[j - 1] if j > i else ""
                        if is_ident(prev) and prev not in KEYWORDS:
                            is_function = True
                if tok in "([":
                    depth += 1
                elif tok in ")]":
                    depth -= 1
                j += 1
            found.extend((path(), n, alias) for n, alias in declared_names(tokens[i:j]))
            if j < len(tokens) and tokens[j] == "{":
                j = skip_balanced(tokens, j, "{", "}")
            else:
                j += 1
            i = j
            continue
        i += 1
    return found


def targets(root):
    dirs = [d for d in TARGET_DIRS if os.path.isdir(os.path.join(root, d))]
    for top in PER_SUBDIR:
        base = os.path.join(root, top)
        if os.path.isdir(base):
            dirs += [f"{top}/{d}" for d in sorted(os.listdir(base)) if os.path.isdir(os.path.join(base, d))]
    return dirs


def problems(root):
    found = []
    for target in targets(root):
        owners = collections.defaultdict(dict)
        for dirpath, _, files in os.walk(os.path.join(root, target)):
            for name in sorted(files):
                if not name.endswith(".cpp"):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    for ns, local, alias in file_local_names(f.read()):
                        owners[(ns, local)][rel] = alias
        for (ns, local), files in sorted(owners.items()):
            aliases = set(files.values())
            if len(files) > 1 and (None in aliases or len(aliases) > 1):
                where = f"{ns}::(anonymous)::{local}" if ns else f"(anonymous)::{local}"
                found.append(f"{target}: {where} is defined in {', '.join(sorted(files))}")
    return found


def self_test():
    clashes = {
        # Overloads by accident: different signatures, no compile error in a batch.
        "src/hall/a.cpp": "namespace tidedeck::gatesink {\nnamespace {\nstd::string Text(int v) { return {}; }\n}\n}\n",
        "src/hall/b.cpp": "namespace tidedeck::gatesink {\nnamespace {\nstd::string Text(std::string s) {\n"
                          "  if (s.empty()) { return s; }\n  return s;\n}\n}  // namespace\n}\n",
        # Constants in a declarator list, a type and an alias.
        "tests/backend/c_test.cpp": "namespace tidedeck::micros {\nnamespace {\n"
                                    "constexpr std::int64_t kUser = 101, kGame = 55;\nstruct Reply { int a; };\n"
                                    "using Rows = std::vector<int>;\nTEST(A, B) { int kOther = 1; }\n}\n}\n",
        "tests/backend/d_test.cpp": "namespace tidedeck::micros {\nnamespace {\n"
                                    "const std::map<int, int> kMap{{1, 2}}, kUser{};\nclass Reply final {};\n"
                                    "using Rows = std::vector<long>;\n}\n}\n",
    }
    want = [
        "src/hall: tidedeck::gatesink::(anonymous)::Text is defined in src/hall/a.cpp, src/hall/b.cpp",
        "tests/backend: tidedeck::micros::(anonymous)::Reply is defined in",
        "tests/backend: tidedeck::micros::(anonymous)::Rows is defined in",
        "tests/backend: tidedeck::micros::(anonymous)::kUser is defined in",
    ]
    clean = {
        # Same names in other namespaces or other targets, inside function bodies, tests and
        # lambdas, in strings and comments, and names used but not defined.
        "src/hall/e.cpp": "namespace tidedeck::gatesink {\nnamespace {\nint Count() { int kUser = 1; return kUser; }\n"
                          "auto kCall = [](int v) { int Text = v; return Text; };\n"
                          "// std::string Text(int)\nconst char* kLine = \"Text(1)\";\n}\n}\n",
        "src/gate/f.cpp": "namespace tidedeck::gate {\nnamespace {\nstd::string Text(int v) { return {}; }\n}\n}\n",
        "src/hall/g.cpp": "namespace tidedeck::micros {\nnamespace {\nstd::string Text(int v) { return {}; }\n"
                          "TEST_F(Fixture, Count) { Count(); }\nBENCHMARK(Count)->ArgNames({\"a\"})->Arg(1);\n"
                          "BOOST_DESCRIBE_STRUCT(Pack, (), (a))\nint Other() { return 1; }\n}\n}\n",
        "tests/gate/h_test.cpp": "namespace tidedeck::micros {\nnamespace {\nconstexpr std::int64_t kUser = 1;\n"
                                 "using Params = std::map<std::string, std::string>;\n}\n}\n",
        "tests/gate/i_test.cpp": "namespace tidedeck::micros {\nnamespace {\nusing Params = std::map<std::string, std::string>;\n}\n}\n",
    }
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        for rel, text in {**clashes, **clean}.items():
            path = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        got = problems(tmp)
        for w in want:
            if not any(line.startswith(w) for line in got):
                print(f"self-test: not reported: {w}")
                ok = False
        for line in got:
            if not any(line.startswith(w) for w in want):
                print(f"self-test: reported wrongly: {line}")
                ok = False
    print("self-test passed" if ok else "self-test FAILED")
    return 0 if ok else 1


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    found = problems(argv[1])
    for line in found:
        print(line)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
