#!/usr/bin/env python3
"""Counts the awaits of the screens and the kit by what follows them.

guarded:   the awaited task was made by guarded(token, ...), which ends the coroutine for a gone owner
checked:   the next statement checks a token, a QPointer, a closed flag or throws for a gone owner
tail:      co_return co_await, or nothing of the coroutine runs after the await
unguarded: the coroutine goes on without any of these ("touches this" when the statement after
           names a member, emits, or calls a function of the owner)

Usage: await_guard_count.py [root] [--list] [--check]   (root: the repository, default the current folder)

--check fails (exit 1) for every await that touches this unguarded and is not in
tools/await_guard_allow.txt, and for every entry there that no longer matches an await: each entry
is "path | the await's line, trimmed | why the owner cannot be gone there".
"""
import re
import sys
from pathlib import Path

CHECK = re.compile(r'\b(alive|self|_closed|closed|guard|isAlive|mounted|throwIfGone|throwIfWorkerGone|stillHere|page|screen|state)\b')
MEMBER = re.compile(r'(?<![\w.>])_[a-z]\w*|\bemit\b|\bthis\b|^\w+\(')
FREE_CALLS = ('appLog(', 'qDebug(', 'qWarning(', 'Q_UNUSED(', 'std::')
AWAIT = re.compile(r'\bco_await\b')
# The helpers whose task ends the awaiting coroutine for a gone owner (guarded, and guardedFailure
# over it), or answers false for one (readUnlessGone, whose caller returns on false).
GUARDS = r'(?:guarded|guardedFailure|readUnlessGone)\('


def significant(lines, i):
    # Past blank lines, comments and the braces that close enclosing blocks; the end of a lambda
    # ("};", "});", "}(...);") is significant, for it ends the coroutine.
    while i < len(lines):
        text = lines[i].strip()
        if text and not text.startswith('//') and text != '}':
            return i
        i += 1
    return len(lines)


def skip_catches(lines, i):
    # From a line "} catch (...) {": past every catch block of that try.
    while i < len(lines) and lines[i].strip().startswith(('} catch', '} else')):
        depth = 1  # the block this line opens
        i += 1
        while i < len(lines) and depth > 0:
            depth += lines[i].count('{') - lines[i].count('}')
            if depth <= 0 and lines[i].strip().startswith(('} catch', '} else')):
                break
            i += 1
    return significant(lines, i)


def classify(lines, i):
    line = lines[i]
    if 'co_return co_await' in line:
        return 'tail'
    if re.search(r'co_await\s+' + GUARDS, line):
        return 'guarded'
    # The await may stand inside an expression: a condition, an argument, a declaration.
    name = re.search(r'co_await\s+(?:std::move\()?(\w+)\)?\s*[;)&|,]', line)
    if name:
        # The task may be made on a line before, by a guarding helper (a wrapped declaration).
        made = re.compile(r'\b' + re.escape(name.group(1)) + r'\s*=\s*' + GUARDS)
        for back in range(i, max(-1, i - 12), -1):
            if made.search(lines[back] + ' ' + (lines[back + 1].strip() if back + 1 < len(lines) else '')):
                return 'guarded'
    end = i
    while end < len(lines) and ';' not in lines[end]:
        end += 1
    # Closing braces alone lead on; the end of a lambda ("};", "});") or of a function (a brace
    # in the first column) ends the coroutine.
    nxt = end + 1
    while nxt < len(lines):
        text = lines[nxt].strip()
        if text.startswith(('};', '});')) or lines[nxt].startswith('}'):
            return 'tail'
        if text and not text.startswith('//') and text != '}':
            break
        nxt += 1
    if nxt < len(lines) and lines[nxt].strip().startswith(('} catch', '} else')):
        nxt = skip_catches(lines, nxt)
    if nxt >= len(lines):
        return 'tail'
    text = lines[nxt].strip()
    if lines[nxt].startswith('}') or text.startswith(('co_return;', '};', '});', '}(')):
        return 'tail'
    if text.startswith(('if (', 'if(', 'co_return ', 'throwIfGone', 'throwIfWorkerGone', '} while (')) and CHECK.search(
            text):
        return 'checked'
    # The statement after names a member, emits or calls this: it reaches into the owner.
    if MEMBER.search(text) and not text.startswith(FREE_CALLS):
        return 'unguarded, touches this'
    return 'unguarded'


def read_allowed(root):
    allowed = {}
    for number, raw in enumerate((root / 'tools' / 'await_guard_allow.txt').read_text(encoding='utf-8').split('\n'), 1):
        text = raw.strip()
        if not text or text.startswith('#'):
            continue
        parts = [part.strip() for part in text.split(' | ')]
        if len(parts) != 3 or not all(parts):
            sys.exit(f'tools/await_guard_allow.txt:{number}: expected "path | await line | reason"')
        allowed[(parts[0], parts[1])] = parts[2]
    return allowed


def main():
    args = [a for a in sys.argv[1:] if not a.startswith('--')]
    root = Path(args[0] if args else '.')
    counts = {'guarded': 0, 'checked': 0, 'tail': 0, 'unguarded': 0, 'unguarded, touches this': 0}
    listed = []
    touching = []
    # The screens, the kit and the screens' states that live among the services.
    for folder, pattern in (('app/screens', '*.cpp'), ('app/widgets', '*.cpp'), ('app/services', '*_state.cpp')):
        for path in sorted((root / folder).rglob(pattern)):
            lines = path.read_text(encoding='utf-8').split('\n')
            for i, line in enumerate(lines):
                code = line.split('//', 1)[0]
                if AWAIT.search(code):
                    kind = classify(lines, i)
                    counts[kind] += 1
                    if kind.startswith('unguarded'):
                        listed.append(f'{path.relative_to(root)}:{i + 1}: {kind}')
                    if kind == 'unguarded, touches this':
                        touching.append((str(path.relative_to(root)), line.strip(), i + 1))
    print('; '.join(f'{k}: {v}' for k, v in counts.items()) + f'; total: {sum(counts.values())}')
    if '--list' in sys.argv:
        print('\n'.join(listed))
    if '--check' in sys.argv:
        allowed = read_allowed(root)
        faults = [f'{path}:{number}: the owner may be gone after "{text}": guard the await, or add '
                  f'"{path} | {text} | <why>" to tools/await_guard_allow.txt'
                  for path, text, number in touching if (path, text) not in allowed]
        found = {(path, text) for path, text, _ in touching}
        faults += [f'tools/await_guard_allow.txt: "{path} | {text}" matches no such await any more: remove it'
                   for path, text in allowed if (path, text) not in found]
        print('\n'.join(faults) if faults else 'every await that reaches its owner afterwards is guarded or allowed')
        sys.exit(1 if faults else 0)


if __name__ == '__main__':
    main()
