#!/usr/bin/env python3
"""Prints the rows of the rights rulebook (app/services/permissions/rulebook.cpp) as the SQL that
makes quorvel.actions and quorvel.action_rights hold exactly them. The migration runner
(scripts/backend) applies it after the migrations, in one transaction, so the database's rulebook is
the application's; the backend suite checks that the two hold the same rows."""
import pathlib
import re
import sys

source = pathlib.Path(__file__).resolve().parent.parent / "app/services/permissions/rulebook.cpp"
text = source.read_text()
consts = {name: "".join(re.findall(r'"([^"]*)"', value))
          for name, value in re.findall(r'constexpr std::string_view (k\w+) =\s*((?:"[^"]*"\s*)+);', text)}
start = text.index("constexpr Rule kRules[] = {")
body = text[start:text.index("};", start)]
rows = re.findall(r'\{\s*"([^"]+)",\s*(\w+),\s*((?:k\w+|"[^"]*"\s*)+),\s*(k\w+|"[^"]*")\s*,\s*([\w| ]+),\s*(true|false)\}',
                  body, re.S)


def value(token):
    token = token.strip()
    return consts[token] if token.startswith("k") else "".join(re.findall(r'"([^"]*)"', token))


actions, rights = [], []
for action, kind, role, guest, holders, writes in rows:
    actions.append(f"('{action}', '{kind}', {writes})")
    rights += [f"('{action}', 'role', '{k}')" for k in value(role).split()]
    rights += [f"('{action}', 'guest', '{k}')" for k in value(guest).split()]
    for flag, holder in (("everyMember", "member"), ("ownerOnly", "owner"), ("systemAdmin", "system_admin"),
                         ("selfOnly", "self")):
        if flag in holders:
            rights.append(f"('{action}', '{holder}', '')")
if body.count('{"') != len(rows):
    sys.exit(f"read {len(rows)} of {body.count(chr(123) + chr(34))} rows; extend the pattern")
# Rules and procedures name actions as text: an action the table drops is refused from then on.
print("DELETE FROM quorvel.action_rights;")
print("INSERT INTO quorvel.actions (action, kind, writes) VALUES\n  " + ",\n  ".join(actions)
      + "\nON CONFLICT (action) DO UPDATE SET kind = EXCLUDED.kind, writes = EXCLUDED.writes;")
print("DELETE FROM quorvel.actions WHERE action NOT IN (\n  "
      + ",\n  ".join(a.split(",")[0][1:] for a in actions) + ");")
print("INSERT INTO quorvel.action_rights (action, holder, key) VALUES\n  " + ",\n  ".join(rights) + ";")
