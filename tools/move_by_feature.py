#!/usr/bin/env python3
"""Moves files into their feature folders and renames symbols, by the table move_by_feature.json.

    python3 tools/move_by_feature.py           # applies the table to the tree
    python3 tools/move_by_feature.py --check   # changes nothing; exit 1 while anything is left to do

The table holds:
  moves     [old, new] repository paths; the file is moved with git mv, and every mention of its
            path (#include "...", CMake, scripts, docs) follows it. A path already moved is skipped.
  deletes   [path, replacement]: the file is removed with git rm; its includes name replacement.
  edits     [path, old, new]: a literal replacement inside one file (its new path), made first.
  symbols   groups of {"qualifiers": [...], "renames": [[old, new], ...], "unwrap": [...]}: each
            old name, also written with any of the qualifiers (and "quorvel::") before it, becomes
            new; an unwrap name's call f(x) becomes x.
  includes  [regex, header]: a C++ file that uses regex includes header.
  drop_lines  regexes of lines a C++ file loses after the renames (a using-declaration made empty).

A second run changes nothing. Changed C++ files are formatted with clang-format. Run it from a
clean tree: the moves are git mv, the rest are edits that git diff shows.
"""

import argparse
import json
import os
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TABLE = Path(__file__).with_suffix(".json")
SELF = {Path(__file__).resolve().relative_to(ROOT).as_posix(), TABLE.relative_to(ROOT).as_posix()}
TEXT_SUFFIXES = {".h", ".cpp", ".cxx", ".hpp", ".txt", ".cmake", ".md", ".py", ".sh", ".qss", ".json", ".in"}
CXX_SUFFIXES = {".h", ".cpp", ".cxx", ".hpp"}
# Folders whose files never name app paths or symbols.
SKIP_PREFIXES = ("backend/", "app/generated_l10n/texts/", "app/resources/", "tools/material_icons/")


def git(*args, capture=True):
    return subprocess.run(["git", *args], cwd=ROOT, check=True, text=True,
                          stdout=subprocess.PIPE if capture else None).stdout


def tracked_files():
    files = []
    for line in git("ls-files", "-z").split("\0"):
        if not line or line in SELF or line.startswith(SKIP_PREFIXES):
            continue
        if Path(line).suffix in TEXT_SUFFIXES or Path(line).name == "CMakeLists.txt":
            files.append(line)
    return files


def app_relative(path):
    return path[len("app/"):] if path.startswith("app/") else None


def alternation(names):
    return "(" + "|".join(re.escape(n) for n in sorted(names, key=len, reverse=True)) + ")"


def path_rule(pairs):
    """One (regex, mapping) that rewrites every mention of an old path into its new one."""
    mapping = {}
    for old, new in pairs:
        mapping[old] = new
        old_rel, new_rel = app_relative(old), app_relative(new)
        if old_rel and new_rel:
            # Includes and source-relative mentions name the path below app/.
            mapping[old_rel] = new_rel
    if not mapping:
        return None
    return re.compile(r"(?<![\w./-])" + alternation(mapping) + r"(?![\w.-]*\w)"), mapping


def symbol_rule(group):
    qualifiers = "".join("(?:" + re.escape(q) + ")?" for q in group.get("qualifiers", []))
    lead = r"(?<![\w:])(?:::)?(?:quorvel::)?" + qualifiers
    mapping = dict(group.get("renames", []))
    renames = re.compile(lead + alternation(mapping) + r"(?!\w)") if mapping else None
    unwraps = [re.compile(lead + re.escape(name) + r"\s*\(") for name in group.get("unwrap", [])]
    keys = [name.split("::")[-1] for name in list(mapping) + group.get("unwrap", [])]
    return renames, mapping, unwraps, keys


def unwrap_calls(text, pattern):
    """Replaces every call f(x) that pattern opens by x."""
    out, pos = [], 0
    while True:
        match = pattern.search(text, pos)
        if not match:
            out.append(text[pos:])
            return "".join(out)
        depth, i = 1, match.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        if depth:
            out.append(text[pos:])
            return "".join(out)
        out.append(text[pos:match.start()])
        out.append(text[match.end():i - 1].strip())
        pos = i


INCLUDE = re.compile(r'^#include "([^"]+)"[^\n]*\n', re.M)


def dedupe_includes(text):
    seen, out, pos = set(), [], 0
    for match in INCLUDE.finditer(text):
        if match.group(1) in seen:
            out.append(text[pos:match.start()])
            pos = match.end()
        seen.add(match.group(1))
    out.append(text[pos:])
    return "".join(out)


def add_include(text, header):
    """Adds #include "header" to the last block of quoted includes (or after the first one)."""
    if re.search(r'^#include "' + re.escape(header) + '"', text, re.M):
        return text
    matches = list(INCLUDE.finditer(text))
    line = f'#include "{header}"\n'
    if not matches:
        pragma = re.search(r"^#pragma once\n", text, re.M)
        at = pragma.end() if pragma else 0
        return text[:at] + "\n" + line + text[at:]
    # The project block: the last run of quoted includes without a blank line between them.
    block_end = matches[-1]
    block = [block_end]
    for previous in reversed(matches[:-1]):
        if previous.end() == block[0].start():
            block.insert(0, previous)
        else:
            break
    for match in block:
        if match.group(1) > header:
            return text[:match.start()] + line + text[match.start():]
    return text[:block_end.end()] + line + text[block_end.end():]


COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)


def code_without_includes(text):
    """The code a file runs: a name that only a comment mentions needs no header."""
    return COMMENT.sub("", INCLUDE.sub("", text))


def clang_format(path, text):
    return subprocess.run(["clang-format", f"--assume-filename={path}"], cwd=ROOT, input=text, text=True,
                          stdout=subprocess.PIPE, check=True).stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="change nothing; exit 1 while the table is not applied")
    args = parser.parse_args()
    table = json.loads(TABLE.read_text())

    pending_moves, pending_deletes = [], []
    for old, new in table.get("moves", []):
        old_exists, new_exists = (ROOT / old).exists(), (ROOT / new).exists()
        if old_exists and new_exists:
            sys.exit(f"both {old} and {new} exist")
        if old_exists:
            pending_moves.append((old, new))
        elif not new_exists:
            print(f"note: neither {old} nor {new} exists", file=sys.stderr)
    for path, _ in table.get("deletes", []):
        if (ROOT / path).exists():
            pending_deletes.append(path)

    rule = path_rule(table.get("moves", []) + table.get("deletes", []))
    symbol_rules = [symbol_rule(group) for group in table.get("symbols", [])]
    include_rules = [(re.compile(regex), header) for regex, header in table.get("includes", [])]
    edits = table.get("edits", [])
    drop_lines = [re.compile(regex, re.M) for regex in table.get("drop_lines", [])]
    moved = {old: new for old, new in table.get("moves", [])}
    deleted = {path for path, _ in table.get("deletes", [])}

    changes = {}
    edits_seen = set()
    for path in tracked_files():
        if path in deleted:
            continue
        target = moved.get(path, path)
        source = ROOT / path if (ROOT / path).exists() else ROOT / target
        if not source.exists():
            continue
        original = source.read_text()
        text = original
        for index, (file, old, new) in enumerate(edits):
            if file != target:
                continue
            if old in text and (not new or new not in text):
                text = text.replace(old, new)
            if not new or new in text:
                edits_seen.add(index)
        if rule:
            text = rule[0].sub(lambda m: rule[1][m.group(1)], text)
        if Path(target).suffix in CXX_SUFFIXES:
            for renames, mapping, unwraps, keys in symbol_rules:
                if not any(key in text for key in keys):
                    continue
                for pattern in unwraps:
                    text = unwrap_calls(text, pattern)
                if renames:
                    text = renames.sub(lambda m, mapping=mapping: mapping[m.group(1)], text)
            for pattern in drop_lines:
                text = pattern.sub("", text)
            target_rel = app_relative(target) or target
            for regex, header in include_rules:
                own = Path(target_rel).with_suffix("").as_posix() == Path(header).with_suffix("").as_posix()
                if not own and regex.search(code_without_includes(text)):
                    text = add_include(text, header)
            text = dedupe_includes(text)
        if text != original and Path(target).suffix in CXX_SUFFIXES:
            text = clang_format(target, text)
        if text != original:
            changes[target] = text

    for index, (file, _, _) in enumerate(edits):
        if index not in edits_seen:
            # The file changed since the table was written (or is gone): the edit needs a look.
            print(f"note: edit {index} of {file} found neither its old nor its new text", file=sys.stderr)
    if args.check:
        for old, new in pending_moves:
            print(f"move {old} -> {new}")
        for path in pending_deletes:
            print(f"delete {path}")
        for path in sorted(changes):
            print(f"edit {path}")
        sys.exit(1 if pending_moves or pending_deletes or changes else 0)

    for old, new in pending_moves:
        (ROOT / new).parent.mkdir(parents=True, exist_ok=True)
        git("mv", old, new)
    for path in pending_deletes:
        git("rm", "-q", path)
    for path, text in changes.items():
        (ROOT / path).write_text(text)
    print(f"{len(pending_moves)} files moved, {len(pending_deletes)} removed, {len(changes)} edited")


if __name__ == "__main__":
    main()
