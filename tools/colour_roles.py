#!/usr/bin/env python3
"""Rewrites every use of a colour scale step or a former role in code and style sheets to a role, by colour_roles.json.

    python3 tools/colour_roles.py           # rewrites the tree
    python3 tools/colour_roles.py --check   # changes nothing; exit 1 while a use names a scale step

app/theme/app_colors.h defines the scale (QUORVEL_COLOUR_SCALE) and the roles over it
(QUORVEL_COLOUR_ROLES); only it names scale steps. The table holds:
  uses   step -> role, or step -> {"text", "fill", "line", "code", "lines"} where what a colour is
         for depends on where it is used: in a style sheet by the declaration's property (color is
         text, background fill, border and outline line), in C++ "code", unless the line matches one
         of the "lines" regexes, which name their own role.
  roles  former role -> the role it became (roles that meant the same purpose and colour are one).
Every role the table names must be one app_colors.h defines; the header says which step it is.
The table keeps the steps that have since been folded into others, so older code still finds its role.

Uses are found by name, not by place, so files the table has never seen are rewritten too: in C++
AppColors::step (also theme::AppColors::, quorvel::theme::AppColors::), a bare step in a file that
says `using namespace ...AppColors`, and @step or @step/0.5 inside string literals (sheets built in
code); in .qss files @step. A second run changes nothing. Changed C++ files are formatted with
clang-format.
"""

import argparse
import json
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TABLE = Path(__file__).with_suffix(".json")
COLOURS = "app/theme/app_colors.h"
SELF = {Path(__file__).resolve().relative_to(ROOT).as_posix(), TABLE.relative_to(ROOT).as_posix(), COLOURS}
CXX_SUFFIXES = {".h", ".cpp", ".cxx", ".hpp"}
SHEET_SUFFIXES = {".qss"}
# What looks like a scale step: a hue family and a darkness, or white/black.
STEP = re.compile(r"^(white|black|(gray|slate|navy|blue|cyan|teal|green|yellow|amber|orange|red|pink|violet|purple)"
                  r"[1-9][0-9]*)$")
USING = re.compile(r"using\s+namespace\s+(?:::)?(?:quorvel::)?(?:theme::)?AppColors\s*;")


def git(*args):
    return subprocess.run(["git", *args], cwd=ROOT, check=True, text=True, stdout=subprocess.PIPE).stdout


def macro_entries(header, macro):
    """(name, value) of each X(name, value) in the #define of macro."""
    match = re.search(r"#define " + macro + r"\(X\)(.*?)(?:\n\n|\n#)", header, re.S)
    return re.findall(r"X\((\w+),\s*(\w+)\)", match.group(1)) if match else []


def load():
    table = json.loads(TABLE.read_text())
    header = (ROOT / COLOURS).read_text()
    scale = {name for name, _ in macro_entries(header, "QUORVEL_COLOUR_SCALE")}
    roles = {name for name, _ in macro_entries(header, "QUORVEL_COLOUR_ROLES")}
    unknown = set()
    for spec in table["uses"].values():
        if isinstance(spec, str):
            unknown |= {spec} - roles
        else:
            unknown |= {spec[k] for k in ("text", "fill", "line", "code")} - roles
            unknown |= {role for _, role in spec.get("lines", [])} - roles
    renamed = table.get("roles", {})
    unknown |= set(renamed.values()) - roles
    if unknown:
        sys.exit("colour_roles.json names roles app_colors.h does not define: " + ", ".join(sorted(unknown)))
    uses = {**table["uses"], **renamed}
    steps = set(uses) | scale
    return uses, steps - roles


def property_kind(text, pos):
    """text, fill, line or code: what the sheet declaration around pos sets."""
    start = max(text.rfind("{", 0, pos), text.rfind(";", 0, pos), text.rfind("}", 0, pos))
    found = re.findall(r"([A-Za-z-]+)\s*:(?!:)", text[start + 1:pos])
    if not found:
        return "code"
    prop = found[-1]
    if prop in ("color", "selection-color"):
        return "text"
    if "border" in prop or prop == "outline":
        return "line"
    if "background" in prop or prop in ("selection-background-color", "alternate-background-color", "gridline-color"):
        return "fill"
    return "code"


def line_at(text, pos):
    return text[text.rfind("\n", 0, pos) + 1:text.find("\n", pos) if text.find("\n", pos) >= 0 else len(text)]


def role_for(spec, kind, line):
    if isinstance(spec, str):
        return spec
    for pattern, role in spec.get("lines", []):
        if re.search(pattern, line):
            return role
    return spec[kind] if kind in spec else spec["code"]


STRING = re.compile(r'R"([^()\\\s]{0,16})\((.*?)\)\1"|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'', re.S)


def spans(text):
    """(kind, start, end) pieces of a C++ text: "code", "comment" or "string"."""
    pos = 0
    comment = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
    while pos < len(text):
        s = STRING.search(text, pos)
        c = comment.search(text, pos)
        first = c if c and (not s or c.start() < s.start()) else s
        if not first:
            yield "code", pos, len(text)
            return
        yield "code", pos, first.start()
        yield "comment" if first is c else "string", first.start(), first.end()
        pos = first.end()


def rewrite(text, path, uses, steps):
    """(new text, [names left without a role])."""
    left = []
    names = "|".join(sorted(steps, key=len, reverse=True))
    at = re.compile(r"@(" + names + r")\b")
    qualified = re.compile(r"(?<![\w:])((?:::)?(?:quorvel::)?(?:theme::)?AppColors::)(" + names + r")\b")
    # Bare, only what cannot be a word of its own: a step, or a former role in camelCase (not "pending").
    bare_names = "|".join(n for n in sorted(steps, key=len, reverse=True) if STEP.match(n) or n != n.lower())
    bare = re.compile(r"(?<![\w:.>@])(" + bare_names + r")\b")

    def sub(pattern, piece, offset, group, kind_of):
        def one(match):
            name = match.group(group)
            if name not in uses:
                left.append(name)
                return match.group(0)
            role = role_for(uses[name], kind_of(offset + match.start()), line_at(text, offset + match.start()))
            return match.group(0)[:match.start(group) - match.start()] + role
        return pattern.sub(one, piece)

    if Path(path).suffix in SHEET_SUFFIXES:
        return sub(at, text, 0, 1, lambda pos: property_kind(text, pos)), left
    using = USING.search(text) is not None
    if using:
        # A name the file declares itself (const QColor white(...)) is its own, not a step.
        own = {m.group(1) for m in re.finditer(r"[\w>&*]\s+[&*]?(" + names + r")\s*[({=;,]", text)}
        if own:
            kept = [n for n in sorted(steps - own, key=len, reverse=True) if STEP.match(n) or n != n.lower()]
            bare = re.compile(r"(?<![\w:.>@])(" + "|".join(kept) + r")\b")
    out = []
    for kind, start, end in spans(text):
        piece = text[start:end]
        if kind == "string":
            piece = sub(at, piece, start, 1, lambda pos: property_kind(text, pos))
        else:
            piece = sub(qualified, piece, start, 2, lambda pos: "code")
            # In prose "white" is a word: a comment's bare names are left alone.
            if using and kind == "code":
                piece = sub(bare, piece, start, 1, lambda pos: "code")
        out.append(piece)
    return "".join(out), left


def files():
    for line in git("ls-files", "-z").split("\0"):
        if line and line not in SELF and Path(line).suffix in CXX_SUFFIXES | SHEET_SUFFIXES:
            yield line


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="change nothing; exit 1 while a use names a step")
    args = parser.parse_args()
    uses, steps = load()
    changed, pending, unmapped = [], {}, set()
    for path in files():
        original = (ROOT / path).read_text()
        text, left = rewrite(original, path, uses, steps)
        unmapped |= set(left)
        if text != original:
            count = len(rewrite(original, path, {}, steps)[1])
            pending[path] = count
            if not args.check:
                (ROOT / path).write_text(text)
                changed.append(path)
        elif left:
            pending[path] = len(left)
    cxx = [p for p in changed if Path(p).suffix in CXX_SUFFIXES]
    if cxx:
        subprocess.run(["clang-format", "-i", *cxx], cwd=ROOT, check=True)
    for path, count in sorted(pending.items()):
        print(f"{path}: {count} use(s) of scale steps{'' if args.check else ' rewritten'}")
    if unmapped:
        print("no role in colour_roles.json for: " + ", ".join(sorted(unmapped)))
    if args.check and pending:
        return 1
    return 1 if unmapped else 0


if __name__ == "__main__":
    sys.exit(main())
