#!/usr/bin/env python3
"""Prints the notification kinds (app/services/notifications/notification_kinds.cpp) and their texts
(the catalogue keys they name, from app/generated_l10n/texts/*.json) as the SQL that fills
quorvel.notification_kinds and quorvel.push_texts, for a migration that changes them. The backend
suite checks that the database and the application hold the same rows."""
import json
import pathlib
import sys

root = pathlib.Path(__file__).resolve().parent.parent
import re

text = (root / "app/services/notifications/notification_kinds.cpp").read_text()
start = text.index("constexpr Kind kKinds[] = {")
body = text[start:text.index("};", start)]
rows = re.findall(r'\{("[^"]*"(?:,\s*"[^"]*"){7}),\s*Page::\w+\}', body)
if body.count("Page::") != len(rows):
    sys.exit(f"read {len(rows)} of {body.count('Page::')} rows; extend the pattern")
catalogue = {}
for path in sorted((root / "app/generated_l10n/texts").glob("*.json")):
    catalogue.update(json.loads(path.read_text()))


def sql(value):
    return "'" + value.replace("'", "''") + "'"


kinds, texts = [], []
for row in rows:
    kind, push, event, route, params, title, body_key, _icon = re.findall(r'"([^"]*)"', row)
    if not push:
        continue
    names = "ARRAY[" + ", ".join(sql(p) for p in params.split()) + "]::text[]"
    kinds.append(f"({sql(push)}, {sql(event)}, {sql(kind)}, {sql(route)}, {names}, {sql(title)}, {sql(body_key)})")
    if title:
        for language in ("de", "en"):
            texts.append(f"({sql(push)}, {sql(event)}, '{language}', {sql(catalogue[title][language])}, "
                         f"{sql(catalogue[body_key][language])})")
print("INSERT INTO quorvel.notification_kinds (push_kind, event, notification_type, target_route, target_params,\n"
      "                                        title_key, body_key) VALUES\n  " + ",\n  ".join(kinds) + ";")
print("INSERT INTO quorvel.push_texts (kind, event, language, title, body) VALUES\n  " + ",\n  ".join(texts) + ";")
