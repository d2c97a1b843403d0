#!/usr/bin/env python3
"""Figures of the application's plumbing: how much the composition root holds and how tangled it is.

    python3 tools/plumbing_figures.py          # prints the figures
    python3 tools/plumbing_figures.py --pairs  # lists the wirings that include each other

Figures: lines in app/startup, pairs of wirings that include each other (a .cpp of one includes the
other's header and back), the deepest chain of application headers a wiring pulls in, members of the
screens' callback bags (`Neighbours`), functions whose body only forwards one call, and the page opens
by widget (`nav::push`, `nav::replace`, `setRoute`) outside the navigation itself.
"""

import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
APP = os.path.join(ROOT, "app")
STARTUP = os.path.join(APP, "startup")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def sources(folder):
    for base, _, files in os.walk(folder):
        for name in sorted(files):
            if name.endswith((".h", ".cpp")):
                yield os.path.join(base, name)


def startup_lines():
    return sum(read(path).count("\n") for path in sources(STARTUP))


def mutual_pairs():
    """Pairs of wirings (by file stem) where each one's files include the other's header."""
    includes = {}
    for path in sources(STARTUP):
        stem = os.path.splitext(os.path.basename(path))[0]
        for target in INCLUDE.findall(read(path)):
            if target.startswith("startup/"):
                other = os.path.splitext(os.path.basename(target))[0]
                if other != stem:
                    includes.setdefault(stem, set()).add(other)
    pairs = set()
    for stem, others in includes.items():
        for other in others:
            if stem in includes.get(other, ()):
                pairs.add(tuple(sorted((stem, other))))
    return sorted(pairs)


def include_depth():
    """The longest chain of application headers below any file of app/startup."""
    memo = {}

    def resolve(target):
        path = os.path.join(APP, target)
        return path if os.path.exists(path) else None

    def depth(path, visiting):
        if path in memo:
            return memo[path]
        if path in visiting:
            return 0
        visiting.add(path)
        best = 0
        for target in INCLUDE.findall(read(path)):
            found = resolve(target)
            if found and found.endswith(".h"):
                best = max(best, 1 + depth(found, visiting))
        visiting.discard(path)
        memo[path] = best
        return best

    return max(depth(path, set()) for path in sources(STARTUP))


def bag_members():
    """Members of the callback bags: structs or classes named ...Neighbours, one figure per bag."""
    bags = {}
    start = re.compile(r"^\s*(?:struct|class)\s+(\w*Neighbours)\b[^;]*\{")
    for path in sources(APP):
        lines = read(path).splitlines()
        for index, line in enumerate(lines):
            found = start.match(line)
            if not found:
                continue
            depth, members, statement = line.count("{") - line.count("}"), 0, ""
            for body in lines[index + 1:]:
                stripped = body.strip()
                if depth == 1 and stripped and not stripped.startswith(("//", "}")) and not stripped.endswith(":"):
                    statement += stripped
                    if statement.endswith(";") and "~" not in statement and "=default" not in statement.replace(" ", ""):
                        members += 1
                    if statement.endswith((";", "}")):
                        statement = ""
                depth += body.count("{") - body.count("}")
                if depth <= 0:
                    break
            block = "\n".join(lines[index:index + 200])
            if " final" in line or ("std::function" not in block and "= 0;" not in block):
                continue
            key = f"{os.path.relpath(path, ROOT)}:{found.group(1)}"
            bags[key] = members
    return bags


def function_bodies(text):
    """Namespace-level function definitions of a .cpp: (header line, body without braces)."""
    lines = text.splitlines()
    index = 0
    while index < len(lines):
        line = lines[index]
        head = line
        if line and not line[0].isspace() and line.rstrip().endswith("{") and "(" in line or (
            line and not line[0].isspace() and "(" in line and not line.rstrip().endswith((";", "{", "}"))
        ):
            # A head over several lines ends with "{".
            end = index
            while end < len(lines) and not lines[end].rstrip().endswith("{") and not lines[end].rstrip().endswith(";"):
                end += 1
            if end >= len(lines) or lines[end].rstrip().endswith(";"):
                index += 1
                continue
            head = " ".join(part.strip() for part in lines[index:end + 1])
            if re.match(r"^(namespace|class|struct|enum|union|extern)\b", head) or "=" in head.split("(")[0]:
                index = end + 1
                continue
            body = []
            close = end + 1
            while close < len(lines) and lines[close] != "}":
                body.append(lines[close])
                close += 1
            yield head, "\n".join(body)
            index = close + 1
            continue
        index += 1


CHAIN = r"[\w:.\->()&*\[\]<> ,]*"
CALL = re.compile(r"^(?:return\s+|co_return\s+)?" + CHAIN + r"\((?s:.*)\)$")
MEMBER = re.compile(r"^return\s+[\w:.\->*&]+$")
LOGIC = re.compile(r"\b(?:if|for|while|switch|try|new)\b|\[[^\]]*\]\s*\(|\?|&&|\|\||!(?!=)")
NAMED_TASK = re.compile(r"^auto\s+(\w+)\s*=\s*(.+)$")


def forwards(body):
    """One call handed on: `return f(..);`, `f(..);`, `return _member;`, or the named-task form
    `auto task = f(..); co_return co_await task;` (`co_await task;`)."""
    text = " ".join(line.strip() for line in body.splitlines() if line.strip() and not line.strip().startswith("//"))
    if not text.endswith(";") or LOGIC.search(text):
        return False
    statements = [part.strip() for part in text[:-1].split(";")]
    if len(statements) == 1:
        statement = statements[0]
        return bool(MEMBER.match(statement) or (CALL.match(statement) and "co_await" not in statement))
    if len(statements) == 2:
        named = NAMED_TASK.match(statements[0])
        if not named or not CALL.match(named.group(2)):
            return False
        return statements[1] in (f"co_return co_await {named.group(1)}", f"co_await {named.group(1)}")
    return False


def forwarding_functions(paths):
    total = forwarding = 0
    for path in paths:
        for _, body in function_bodies(read(path)):
            total += 1
            forwarding += forwards(body)
    return forwarding, total


def inline_overrides(paths):
    pattern = re.compile(r"override\s*\{\s*(?:return\s+)?[^;{}]*\([^;{}]*\);\s*\}")
    return sum(len(pattern.findall(read(path))) for path in paths)


def page_opens_by_widget():
    pattern = re.compile(r"\bnav::(?:push|replace|replaceAll)\s*\(|->setRoute\s*\(|\.setRoute\s*\(")
    own = ("app/screens/core/navigation", "app/screens/core/app_navigator")
    calls, files = 0, 0
    for path in sources(APP):
        relative = os.path.relpath(path, ROOT)
        if relative.startswith(own):
            continue
        found = len(pattern.findall(read(path)))
        calls += found
        files += found > 0
    return calls, files


def main():
    pairs = mutual_pairs()
    if "--pairs" in sys.argv:
        for first, second in pairs:
            print(f"{first} <-> {second}")
        return 0
    startup_cpp = [path for path in sources(STARTUP) if path.endswith(".cpp")]
    gateways = [
        path
        for path in sources(os.path.join(APP, "services"))
        if os.path.basename(path).startswith(("game_unified_gateway.", "local_first_remote.")) and path.endswith(".cpp")
    ]
    forwarding, total = forwarding_functions(startup_cpp)
    gateway_forwarding, gateway_total = forwarding_functions(gateways)
    bags = bag_members()
    calls, files = page_opens_by_widget()
    print(f"lines in app/startup: {startup_lines()}")
    print(f"wiring pairs that include each other: {len(pairs)}")
    print(f"deepest header chain below a wiring: {include_depth()}")
    print(f"callback bags: {len(bags)} with {sum(bags.values())} members")
    for name, members in sorted(bags.items(), key=lambda item: -item[1]):
        print(f"  {members:3} {name}")
    print(f"wiring functions that only forward one call: {forwarding} of {total}")
    print(f"one-line overrides in app/startup: {inline_overrides(list(sources(STARTUP)))}")
    print(f"gateway functions that only forward one call: {gateway_forwarding} of {gateway_total}")
    print(f"pages opened by widget outside the navigation: {calls} calls in {files} files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
