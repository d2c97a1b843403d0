#!/usr/bin/env python3
"""Keeps the backend's code apart from its numbered migrations.

The numbered migrations (backend/migrations) hold schema changes only: tables, columns, indexes,
constraints, data moves, publication membership. Every function and procedure, with its grants,
its comment and the triggers that run it, lives in one file under backend/schema/functions/<domain>/,
every view under backend/schema/views/, every row rule in backend/schema/rules/<domain>.sql. The
runner (scripts/backend) applies those files after the migrations, in the order `schema_files()`
gives, on every start where they changed.

  python3 tools/schema_layout.py port backend/migrations/0985_x.sql [...]
      moves each CREATE [OR REPLACE] FUNCTION/PROCEDURE, ALTER FUNCTION, COMMENT ON FUNCTION,
      GRANT/REVOKE on functions, CREATE/DROP TRIGGER, CREATE/DROP POLICY, CREATE/DROP VIEW of the
      given migrations (in order) into the repeatable files, replacing the definition there, and
      leaves the rest of the migration in place (a migration left empty is removed). DROP FUNCTION
      stays in the migration (as DROP ... IF EXISTS), and so does the drop of a rule or trigger that
      the migration does not create again. A DO block or ALTER POLICY that changes rules or triggers
      is left in place and named (exit status 1): write it out as plain statements and port again.
  python3 tools/schema_layout.py files | sql
      prints the repeatable files in the order the runner applies them, or their text.
  python3 tools/schema_layout.py check
      fails when a migration defines what the files own, or a file is not as the tool writes it.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
schema_dir = root / "backend/schema"

# ---------------------------------------------------------------------------------------------
# Statements


def split_statements(text):
    """Splits SQL into statements, each with the comment lines that stand right before it.
    Returns (leading_comment, statement_text_without_semicolon) pairs; a trailing comment block
    without a statement comes back with an empty statement."""
    out = []
    i, n = 0, len(text)
    pending = []  # lines of comments / blank lines before the next statement
    while i < n:
        # Leading white space and comment lines
        j = i
        while j < n and text[j] in " \t\r":
            j += 1
        if j < n and text[j] == "\n":
            pending.append("")
            i = j + 1
            continue
        if text.startswith("--", j):
            e = text.find("\n", j)
            e = n if e < 0 else e
            pending.append(text[i:e])
            i = e + 1
            continue
        if j >= n:
            break
        # A psql command ("\\ir FILE") is one line
        if text[j] == "\\":
            e = text.find("\n", j)
            e = n if e < 0 else e
            out.append(("\n".join(pending).strip("\n"), text[j:e].rstrip() + "\0"))
            pending = []
            i = e + 1
            continue
        # A statement from j
        k = j
        while k < n:
            c = text[k]
            if c == "'":
                k += 1
                while k < n:
                    if text[k] == "'" and k + 1 < n and text[k + 1] == "'":
                        k += 2
                        continue
                    if text[k] == "'":
                        break
                    k += 1
                k += 1
            elif c == '"':
                e = text.find('"', k + 1)
                k = e + 1
            elif text.startswith("--", k):
                e = text.find("\n", k)
                k = n if e < 0 else e
            elif text.startswith("/*", k):
                e = text.find("*/", k + 2)
                k = e + 2
            elif c == "$":
                m = re.match(r"\$([A-Za-z_][A-Za-z0-9_]*)?\$", text[k:])
                if m and not (k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_")):
                    tag = m.group(0)
                    e = text.find(tag, k + len(tag))
                    if e < 0:
                        raise ValueError("unterminated " + tag)
                    k = e + len(tag)
                else:
                    k += 1
            elif c == ";":
                break
            else:
                k += 1
        stmt = text[j:k].rstrip()
        out.append(("\n".join(pending).strip("\n"), stmt))
        pending = []
        i = k + 1
        # The rest of the line after ';' (a trailing comment) belongs to the statement
        e = text.find("\n", i)
        e = n if e < 0 else e
        rest = text[i:e]
        if rest.strip().startswith("--"):
            out[-1] = (out[-1][0], out[-1][1] + ";" + rest.rstrip() + "\0")
            i = e + 1
        elif rest.strip() == "":
            i = e + 1
    tail = "\n".join(pending).strip("\n")
    if tail.strip():
        out.append((tail, ""))
    return out


def stmt_text(stmt):
    """A statement with its semicolon (a trailing comment marked by \\0 keeps its own)."""
    if stmt.endswith("\0"):
        return stmt[:-1]
    return stmt + ";"


def strip_comments(s):
    s = re.sub(r"--[^\n]*", " ", s)
    return s


IDENT = r'(?:"[^"]+"|[A-Za-z_][A-Za-z0-9_$]*)'
QNAME = rf"{IDENT}(?:\s*\.\s*{IDENT})?"


def norm_name(name, default_schema="public"):
    parts = [p.strip().strip('"') for p in re.split(r"\s*\.\s*", name.strip())]
    if len(parts) == 1:
        parts = [default_schema] + parts
    return ".".join(p.lower() if not p.startswith('"') else p for p in parts)


def matching_paren(s, start):
    depth = 0
    k = start
    while k < len(s):
        c = s[k]
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return k
        elif c == "'":
            k = s.find("'", k + 1)
        k += 1
    raise ValueError("unbalanced parentheses")


def split_top(s, sep=","):
    parts, depth, cur, quoted = [], 0, "", False
    for c in s:
        if c == "'":
            quoted = not quoted
        elif quoted:
            pass
        elif c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        if c == sep and depth == 0 and not quoted:
            parts.append(cur)
            cur = ""
        else:
            cur += c
    if cur.strip():
        parts.append(cur)
    return parts


TYPE_ALIASES = {
    "int": "integer", "int4": "integer", "int8": "bigint", "int2": "smallint", "bool": "boolean",
    "timestamptz": "timestamp with time zone", "timestamp": "timestamp without time zone",
    "varchar": "character varying", "float8": "double precision", "float4": "real",
    "decimal": "numeric", "char": "character", "timetz": "time with time zone",
}
MULTIWORD_TYPE_START = {"double", "character", "timestamp", "time", "bit", "interval"}


def arg_type(arg):
    """The type of one argument of a signature (mode, name and default taken off), or None for an
    OUT argument."""
    a = re.split(r"\s+(?:DEFAULT\b|=)", arg.strip(), maxsplit=1, flags=re.I)[0].strip()
    words = a.split()
    if not words:
        return None
    mode = words[0].upper()
    if mode in ("OUT", "TABLE"):
        return None
    if mode in ("IN", "INOUT", "VARIADIC"):
        words = words[1:]
    if len(words) >= 2 and words[0].lower() not in MULTIWORD_TYPE_START:
        words = words[1:]
    t = " ".join(words).lower()
    t = re.sub(r"\s+", " ", t)
    t = re.sub(r"^(pg_catalog|public)\.", "", t)
    arr = ""
    while t.endswith("[]"):
        arr += "[]"
        t = t[:-2].strip()
    t = re.sub(r"\(.*\)", "", t).strip()
    t = TYPE_ALIASES.get(t, t)
    return t + arr


def signature_key(name, args):
    types = [arg_type(a) for a in split_top(args)]
    return norm_name(name) + "(" + ",".join(t for t in types if t is not None) + ")"


def signature_text(args):
    """The argument list as a function reference takes it (defaults dropped)."""
    kept = []
    for a in split_top(args):
        if arg_type(a) is None:
            continue
        kept.append(re.split(r"\s+(?:DEFAULT\b|=)", a.strip(), maxsplit=1, flags=re.I)[0].strip())
    return ", ".join(kept)


def function_refs(s):
    """(key, name, args) of every function reference name(args) in a list."""
    refs = []
    k = 0
    while True:
        m = re.compile(rf"\s*({QNAME})\s*\(").match(s, k)
        if not m:
            break
        close = matching_paren(s, m.end() - 1)
        name, args = m.group(1), s[m.end():close]
        refs.append((signature_key(name, args), name.strip(), args))
        k = close + 1
        m2 = re.compile(r"\s*,").match(s, k)
        if not m2:
            break
        k = m2.end()
    return refs, s[k:]


class Stmt:
    def __init__(self, kind, key=None, **kw):
        self.kind, self.key = kind, key
        self.__dict__.update(kw)


def classify(stmt):
    """What a statement defines, or Stmt('schema') for a schema change that stays a migration's."""
    s = strip_comments(stmt).strip().rstrip("\0").strip()
    if s.endswith(";"):
        s = s[:-1]
    m = re.match(rf"CREATE\s+(?:OR\s+REPLACE\s+)?(FUNCTION|PROCEDURE)\s+({QNAME})\s*\(", s, re.I)
    if m:
        close = matching_paren(s, m.end() - 1)
        args = s[m.end():close]
        name = norm_name(m.group(2))
        return Stmt("function", signature_key(m.group(2), args), name=name, args=signature_text(args),
                    routine=m.group(1).upper())
    m = re.match(rf"(ALTER|COMMENT\s+ON)\s+(FUNCTION|PROCEDURE)\s+", s, re.I)
    if m:
        refs, rest = function_refs(s[m.end():])
        r = re.match(rf"\s*RENAME\s+TO\s+({IDENT})\s*$", rest, re.I)
        if m.group(1).upper() == "ALTER" and r:
            return Stmt("function_rename", refs[0][0], new_name=r.group(1).strip('"'), new_schema=None)
        r = re.match(rf"\s*SET\s+SCHEMA\s+({IDENT})\s*$", rest, re.I)
        if m.group(1).upper() == "ALTER" and r:
            return Stmt("function_rename", refs[0][0], new_name=None, new_schema=r.group(1).strip('"'))
        return Stmt("function_extra", refs[0][0], what=m.group(1).split()[0].upper())
    m = re.match(r"(GRANT|REVOKE)\s+(.*?)\s+ON\s+(FUNCTION|PROCEDURE|ROUTINE)\s+", s, re.I | re.S)
    if m:
        refs, rest = function_refs(s[m.end():])
        m2 = re.match(r"\s*(TO|FROM)\s+(.*)$", rest, re.I | re.S)
        roles = [r.strip().lower() for r in m2.group(2).split(",")]
        roles = [re.sub(r"\s+(WITH|GRANTED|CASCADE|RESTRICT)\b.*$", "", r, flags=re.I) for r in roles]
        return Stmt("function_acl", refs[0][0] if refs else None, refs=refs, grant=m.group(1).upper() == "GRANT",
                    privilege=m.group(2).upper(), roles=roles)
    m = re.match(rf"CREATE\s+(?:CONSTRAINT\s+)?TRIGGER\s+({IDENT})\s+.*?\bON\s+({QNAME})\s.*?"
                 rf"EXECUTE\s+(?:FUNCTION|PROCEDURE)\s+({QNAME})\s*\(", s, re.I | re.S)
    if m:
        return Stmt("trigger", (norm_name(m.group(2)), m.group(1).strip('"')), function=norm_name(m.group(3)))
    m = re.match(rf"DROP\s+TRIGGER\s+(?:IF\s+EXISTS\s+)?({IDENT})\s+ON\s+({QNAME})", s, re.I)
    if m:
        return Stmt("drop_trigger", (norm_name(m.group(2)), m.group(1).strip('"')))
    m = re.match(rf"CREATE\s+POLICY\s+({IDENT})\s+ON\s+({QNAME})", s, re.I)
    if m:
        return Stmt("policy", (norm_name(m.group(2)), m.group(1).strip('"')))
    m = re.match(rf"DROP\s+POLICY\s+(?:IF\s+EXISTS\s+)?({IDENT})\s+ON\s+({QNAME})", s, re.I)
    if m:
        return Stmt("drop_policy", (norm_name(m.group(2)), m.group(1).strip('"')))
    m = re.match(rf"CREATE\s+(?:OR\s+REPLACE\s+)?VIEW\s+({QNAME})", s, re.I)
    if m:
        return Stmt("view", norm_name(m.group(1)))
    m = re.match(rf"DROP\s+VIEW\s+(?:IF\s+EXISTS\s+)?({QNAME})", s, re.I)
    if m:
        return Stmt("drop_view", norm_name(m.group(1)))
    m = re.match(rf"CREATE\s+EVENT\s+TRIGGER\s+({IDENT})\s.*EXECUTE\s+(?:FUNCTION|PROCEDURE)\s+({QNAME})",
                 s, re.I | re.S)
    if m:
        return Stmt("event_trigger", m.group(1).strip('"'), function=norm_name(m.group(2)))
    m = re.match(rf"DROP\s+(FUNCTION|PROCEDURE)\s+(?:IF\s+EXISTS\s+)?", s, re.I)
    if m:
        refs, _ = function_refs(s[m.end():])
        return Stmt("drop_function", None, refs=refs)
    if re.match(r"DO\b", s, re.I):
        return Stmt("do")
    if re.match(r"ALTER\s+POLICY\b", s, re.I):
        return Stmt("alter_policy")
    return Stmt("schema")


# ---------------------------------------------------------------------------------------------
# Domains: where an object's file lives

FUNCTION_DOMAINS = [
    (r"^quorvel_realtime\.|announce_schema_change$", "realtime"),
    (r"\.(account_push_|push_|notification_|member_notification|member_scope_covers_game|mark_game_notifications)",
     "notifications"),
    (r"^auth\.|\.(account_|credential_|login_|password_|verify_member_credentials|member_login_json|request_address|"
     r"maintenance_bypass|private_lookups|is_account_active|update_member_email|registration_)", "accounts"),
    (r"\.(sync_touch|attach_sync_columns|claim_mutation|record_mutation_result|mutation_result|claim_own_mutation|"
     r"soft_delete_row|reuse_tombstone|cascade_tombstone|offline_sync|get_offline_sync)", "sync"),
    (r"(legal|consent)", "legal"),
    (r"beta", "beta"),
    (r"\.(radio_|replace_radio|guard_radio|may_write_layout_unit)", "radio"),
    (r"(guest|invite|invitation|own_private_member)", "guests"),
    (r"(stadium|position|live_location|can_edit_game_map|away_object_game)", "stadium"),
    (r"^storage\.|_object_game$|org_icon_organization|\.try_uuid$", "storage"),
    (r"\.(gameday_|apply_game|game_|can_see_game_todo|can_write_protocol|transition_cup|update_structured|"
     r"time_marker|goal_entry|tie_|insert_tie|create_two_leg|is_log_of_game|can_dismiss_game|chat_|can_remove_chat|"
     r"is_own_chat|is_own_file_creator|record_game_audit|audit_row_data|list_game_audit|can_view_game_audit|"
     r"get_game_|can_read_game|may_write_gameday|stamp_presence|cleanup_old_presence|is_member_of_game_org|"
     r"is_own_member_for_game|has_any_game_permission)", "gameday"),
    (r"\.(admin_|app_|maintenance|get_app_update|compare_app_versions|log_activity|log_page_view|"
     r"check_activity|write_activity|device|is_own_device|verify_maintenance|cleanup_stale|is_service_admin)", "system"),
]

TABLE_DOMAINS = [
    (r"^storage\.", "storage"),
    (r"(legal|consent)", "legal"),
    (r"beta", "beta"),
    (r"^public\.radio_", "radio"),
    (r"^public\.(game_guest_access|game_invite_codes|game_member_invitations)$", "guests"),
    (r"(stadium|position|live_location|geo_)", "stadium"),
    (r"(notification|push)", "notifications"),
    (r"^public\.(games|game_|dashboard_dismissed_games|member_gameday_presence)", "gameday"),
    (r"^public\.(device|app_)", "system"),
]


def function_domain(name):
    for pattern, domain in FUNCTION_DOMAINS:
        if re.search(pattern, name):
            return domain
    return "rights"


def table_domain(table):
    for pattern, domain in TABLE_DOMAINS:
        if re.search(pattern, table):
            return domain
    return "clubs"


def function_file(name):
    return schema_dir / "functions" / function_domain(name) / f"{name}.sql"


def rules_file(table):
    return schema_dir / "rules" / f"{table_domain(table)}.sql"


def view_file(name):
    return schema_dir / "views" / f"{name}.sql"


def schema_files():
    """The order the runner applies them in: functions first (their bodies are not checked against
    each other while they are created, so their order does not matter; a trigger's function is
    created before the trigger in its file), then views, then row rules, which use both."""
    files = sorted((schema_dir / "functions").glob("*/*.sql"))
    files += views_in_order(sorted((schema_dir / "views").glob("*.sql")))
    files += sorted((schema_dir / "rules").glob("*.sql"))
    return files


def views_in_order(paths):
    """Views after the views they read (a view's file names the others it reads)."""
    texts = {p.stem: p.read_text() for p in paths}
    done, out = set(), []

    def visit(name, seen=()):
        if name in done:
            return
        if name in seen:
            raise SystemExit(f"views read each other: {name}")
        for other in texts:
            if other != name and re.search(r"\b" + re.escape(other) + r"\b", strip_comments(texts[name])):
                visit(other, seen + (name,))
        done.add(name)
        out.append(schema_dir / "views" / f"{name}.sql")

    for name in texts:
        visit(name)
    return out


# ---------------------------------------------------------------------------------------------
# The repeatable files as a model

# Who may hold a function's execute right; a function's access block takes them all back first,
# so that applying it again leaves the grants it names and no others.
API_ROLES = ["PUBLIC", "anon", "authenticated", "service_role", "authenticator"]


def with_comment(comment, text):
    return (comment + "\n" if comment.strip() else "") + text


class FunctionEntry:
    def __init__(self, key, name, args, routine, comment, text):
        self.key, self.name, self.args, self.routine = key, name, args, routine
        self.comment, self.text = comment, text
        self.extras = []  # ALTER FUNCTION / COMMENT ON FUNCTION, in order
        self.grantees = None  # None: the schema's default privileges


class Model:
    def __init__(self):
        self.functions = {}  # key -> FunctionEntry, in first-defined order
        self.triggers = {}  # (table, name) -> (function name, comment, text)
        self.event_triggers = {}  # name -> (function name, comment, text)
        self.policies = {}  # (table, name) -> (comment, text)
        self.views = {}  # name -> [comment, text, extras]
        self.touched = set()  # files to write

    # Reading the files back
    def load(self):
        for path in schema_files():
            pending = ""  # a rule's or trigger's comment stands above the drop that precedes it
            for comment, stmt in split_statements(path.read_text()):
                if not stmt:
                    continue
                # A rules file's heading of each table is the file's, not the first rule's.
                comment = re.sub(r"^-- [a-z_]+\.[a-z_0-9]+(\n\s*\n|\s*$)", "", comment)
                if re.match(r"\s*DROP\s+(POLICY|TRIGGER|EVENT\s+TRIGGER)\s+IF\s+EXISTS", stmt, re.I):
                    pending = comment
                    continue
                self.apply(comment or pending, stmt, loading=True)
                pending = ""
        self.touched.clear()

    def default_grantees(self, name):
        return {"public"} | ({"anon", "authenticated", "service_role"} if name.startswith("public.") else set())

    def apply(self, comment, stmt, loading=False):
        """Takes one statement into the model. Returns True when it was taken (the migration drops
        it), False when it stays a schema change."""
        c = classify(stmt)
        text = stmt_text(stmt)
        if c.kind == "function":
            if c.name.startswith("pg_temp."):
                return False
            text = re.sub(r"^CREATE\s+(FUNCTION|PROCEDURE)", r"CREATE OR REPLACE \1", text, flags=re.I)
            old = self.functions.get(c.key)
            entry = FunctionEntry(c.key, c.name, c.args, c.routine, comment, text)
            if old is not None:
                entry.grantees = old.grantees
                if not comment.strip():
                    entry.comment = old.comment
            self.functions[c.key] = entry
            self.touched.add(function_file(c.name))
            return True
        if c.kind == "function_extra":
            entry = self.functions.get(c.key)
            if entry is None:
                return False
            entry.extras = [e for e in entry.extras if not (c.what == "COMMENT" and e.upper().startswith("COMMENT"))]
            entry.extras.append(with_comment(comment, text))
            self.touched.add(function_file(entry.name))
            return True
        if c.kind == "function_rename":
            entry = self.functions.pop(c.key, None)
            if entry is None:
                return False
            self.touched.add(function_file(entry.name))
            schema, name = entry.name.split(".")
            new_name = f"{c.new_schema or schema}.{c.new_name or name}"
            entry.text = re.sub(rf"^(CREATE\s+OR\s+REPLACE\s+(?:FUNCTION|PROCEDURE)\s+){QNAME}",
                                lambda m: m.group(1) + new_name, entry.text, count=1, flags=re.I)
            entry.key = new_name + entry.key[len(entry.name):]
            entry.name = new_name
            self.functions[entry.key] = entry
            self.touched.add(function_file(new_name))
            return True
        if c.kind == "function_acl":
            taken = False
            for key, _, _ in c.refs:
                entry = self.functions.get(key)
                if entry is None:
                    continue
                taken = True
                if loading and not c.grant and c.privilege == "ALL":
                    entry.grantees = set()
                    continue
                if entry.grantees is None:
                    entry.grantees = self.default_grantees(entry.name)
                roles = {r.lower() for r in c.roles}
                if c.grant:
                    entry.grantees |= roles
                else:
                    entry.grantees -= roles
                self.touched.add(function_file(entry.name))
            if taken and not all(self.functions.get(k) for k, _, _ in c.refs):
                raise SystemExit(f"a grant names functions of the layout and others: {stmt[:120]}")
            return taken
        if c.kind == "drop_function":
            for key, _, _ in c.refs:
                entry = self.functions.pop(key, None)
                if entry is not None:
                    self.touched.add(function_file(entry.name))
            return False
        if c.kind == "trigger":
            if not comment.strip() and self.triggers.get(c.key):
                comment = self.triggers[c.key][1]
            self.triggers[c.key] = (c.function, comment, text)
            self.touched.add(function_file(c.function))
            return True
        if c.kind == "drop_trigger":
            # In a file, the drop before each trigger; in a migration, port() keeps it unless the
            # migration creates the trigger again.
            if not loading:
                old = self.triggers.pop(c.key, None)
                if old is not None:
                    self.touched.add(function_file(old[0]))
            return True
        if c.kind == "event_trigger":
            self.event_triggers[c.key] = (c.function, comment, text)
            self.touched.add(function_file(c.function))
            return True
        if c.kind == "policy":
            if not comment.strip() and self.policies.get(c.key):
                comment = self.policies[c.key][0]
            self.policies[c.key] = (comment, text)
            self.touched.add(rules_file(c.key[0]))
            return True
        if c.kind == "drop_policy":
            if loading:
                return True
            # Kept as a gap, so that a rule dropped and created again keeps its place in its file;
            # port() keeps the drop in the migration unless the migration creates the rule again.
            if self.policies.get(c.key) is not None:
                self.policies[c.key] = None
                self.touched.add(rules_file(c.key[0]))
            return True
        if c.kind == "view":
            text = re.sub(r"^CREATE\s+VIEW", "CREATE OR REPLACE VIEW", text, flags=re.I)
            self.views[c.key] = [comment, text, []]
            self.touched.add(view_file(c.key))
            return True
        if c.kind == "drop_view":
            if self.views.pop(c.key, None) is not None:
                self.touched.add(view_file(c.key))
            return False
        if c.kind == "schema":
            m = re.match(rf"\s*(GRANT|REVOKE)\s+(.*?)\s+ON\s+(?:TABLE\s+)?({QNAME}(?:\s*,\s*{QNAME})*)\s+((?:TO|FROM)\b.*)$",
                         strip_comments(stmt).strip(), re.I | re.S)
            if m:
                names = [norm_name(n) for n in m.group(3).split(",")]
                if all(n in self.views for n in names):
                    for n in names:
                        one = f"{m.group(1).upper()} {m.group(2)} ON {n} {m.group(4).strip()};"
                        self.views[n][2].append(with_comment(comment if len(names) == 1 else "", one))
                        self.touched.add(view_file(n))
                    return True
            if loading and re.match(r"\s*DROP\s+EVENT\s+TRIGGER", strip_comments(stmt), re.I):
                return True
        return False

    # Writing the files
    def render_function_file(self, path):
        parts = []
        entries = [e for e in self.functions.values() if function_file(e.name) == path]
        for e in entries:
            parts.append(with_comment(e.comment, e.text))
            for x in e.extras:
                parts.append(x)
            if e.grantees is not None:
                ref = f"{e.name}({e.args})"
                routine = "PROCEDURE" if e.routine == "PROCEDURE" else "FUNCTION"
                acl = f"REVOKE ALL ON {routine} {ref} FROM {', '.join(API_ROLES)};"
                grantees = sorted(e.grantees, key=lambda g: (g != "public", g))
                if grantees:
                    acl += f"\nGRANT EXECUTE ON {routine} {ref} TO {', '.join('PUBLIC' if g == 'public' else g for g in grantees)};"
                parts.append(acl)
        names = {e.name for e in entries}
        for (table, name), (fn, comment, text) in sorted(self.triggers.items()):
            if fn in names:
                parts.append(with_comment(comment, f"DROP TRIGGER IF EXISTS {quote(name)} ON {table};\n{text}"))
        for name, (fn, comment, text) in sorted(self.event_triggers.items()):
            if fn in names:
                parts.append(with_comment(comment, f"DROP EVENT TRIGGER IF EXISTS {quote(name)};\n{text}"))
        return "\n\n".join(parts) + "\n" if parts else None

    def render_rules_file(self, path):
        parts = []
        by_table = {}
        for (table, name), rule in self.policies.items():
            if rule is None:
                continue
            comment, text = rule
            if rules_file(table) == path:
                by_table.setdefault(table, []).append(with_comment(comment, f"DROP POLICY IF EXISTS {quote(name)} ON {table};\n{text}"))
        for table in sorted(by_table):
            parts.append(f"-- {table}\n\n" + "\n\n".join(by_table[table]))
        return "\n\n".join(parts) + "\n" if parts else None

    def render_view_file(self, path):
        for name, (comment, text, extras) in self.views.items():
            if view_file(name) == path:
                return "\n\n".join([with_comment(comment, text)] + extras) + "\n"
        return None

    def write(self):
        for path in sorted(self.touched):
            rel = path.relative_to(schema_dir)
            if rel.parts[0] == "functions":
                content = self.render_function_file(path)
            elif rel.parts[0] == "rules":
                content = self.render_rules_file(path)
            else:
                content = self.render_view_file(path)
            if content is None:
                if path.exists():
                    path.unlink()
                continue
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(content)
        self.touched.clear()


def quote(ident):
    return ident if re.fullmatch(r"[a-z_][a-z0-9_]*", ident) else '"' + ident.replace('"', '""') + '"'


def port(model, path):
    """Moves a migration's definitions into the model; rewrites the migration with the rest."""
    kept, dos, drops, carried = [], [], [], {}
    for comment, stmt in split_statements(path.read_text()):
        if not stmt:
            kept.append(comment)
            continue
        c = classify(stmt)
        # The paragraph right above a definition goes with it; those above it (a file's or a
        # section's heading) stay in the migration.
        lines = comment.split("\n")
        blank = max((i for i, line in enumerate(lines) if not line.strip()), default=-1)
        head = "\n".join(lines[:blank]).strip("\n") if blank >= 0 else ""
        tail = "\n".join(lines[blank + 1:])
        if c.kind in ("drop_policy", "drop_trigger"):
            # A rule or trigger that goes must go from the databases that have it, too; one that the
            # migration creates again takes the drop's comment along.
            model.apply(tail, stmt)
            drops.append((len(kept), c.kind, c.key, head))
            carried[c.key] = carried[c.key[0]] = tail
            kept.append(with_comment(comment, stmt_text(re.sub(r"^(DROP\s+(?:POLICY|TRIGGER))\s+(?!IF\s+EXISTS)",
                                                               r"\1 IF EXISTS ", stmt, flags=re.I))))
            continue
        if c.kind in ("policy", "trigger") and not tail.strip():
            # The drop's comment, of this rule or of the table's rule that this one replaces.
            tail = carried.pop(c.key, "") or carried.pop(c.key[0], "")
            if carried.get(c.key[0]) == tail:
                del carried[c.key[0]]
        elif c.kind not in ("policy", "trigger"):
            carried = {k: v for k, v in carried.items() if isinstance(k, tuple)}
        if model.apply(tail, stmt):
            kept.extend(re.split(r"\n\s*\n", head))
            continue
        kind = c.kind
        if kind == "alter_policy" or (kind == "do" and DEFINES_IN_DO.search(strip_comments(stmt))):
            dos.append(kind)
        if kind in ("drop_function", "drop_view"):
            # Before the schema's files run, a fresh database has none of its functions or views.
            stmt = re.sub(r"^(DROP\s+(?:FUNCTION|PROCEDURE|VIEW))\s+(?!IF\s+EXISTS)", r"\1 IF EXISTS ", stmt,
                          flags=re.I)
        kept.append(with_comment(comment, stmt_text(stmt)))
    for index, kind, key, head in drops:
        if (model.policies if kind == "drop_policy" else model.triggers).get(key) is not None:
            kept[index] = head
    kept = [k for k in kept if k.strip()]
    # A heading whose section is left empty goes too (the file's own heading stays).
    only_comment = [not re.sub(r"--[^\n]*", "", k).strip() for k in kept]
    kept = [k for i, k in enumerate(kept)
            if i == 0 or not only_comment[i]
            or (i + 1 < len(kept) and not only_comment[i + 1] and not kept[i + 1].startswith("-- ---"))]
    rest = "\n\n".join(kept)
    if re.sub(r"--[^\n]*", "", rest).strip():
        path.write_text(rest + "\n")
    else:
        path.unlink()
    return dos


OWNED = {"function", "function_extra", "function_acl", "function_rename", "trigger", "drop_trigger",
         "event_trigger", "policy", "drop_policy", "alter_policy", "view"}
DEFINES_IN_DO = re.compile(r"\b(CREATE\s+(OR\s+REPLACE\s+)?(FUNCTION|PROCEDURE|VIEW|POLICY|TRIGGER|CONSTRAINT\s+TRIGGER)"
                           r"|(ALTER|DROP)\s+POLICY|(GRANT|REVOKE)\s+EXECUTE)\b", re.I)


def check():
    """The layout holds: the migrations define none of what the schema's files own, their includes
    name schema files, and the files are as the tool writes them (so that `port` can read them)."""
    problems = []
    model = Model()
    for path in sorted((root / "backend/migrations").glob("[0-9]*.sql")):
        rel = path.relative_to(root)
        for _, stmt in split_statements(path.read_text()):
            if not stmt:
                continue
            first = strip_comments(stmt).strip().split("\n")[0][:100]
            if stmt.startswith("\\"):
                m = re.match(r"\\ir\s+(\S+)", stmt.rstrip("\0"))
                target = (path.parent / m.group(1)).resolve() if m else None
                if target is None or not target.is_file() or schema_dir.resolve() not in target.parents:
                    problems.append(f"{rel}: {first}: includes no file of backend/schema")
                continue
            c = classify(stmt)
            if c.kind == "function" and c.name.startswith("pg_temp."):
                continue
            if c.kind in OWNED or (c.kind == "do" and DEFINES_IN_DO.search(strip_comments(stmt))):
                problems.append(f"{rel}: {first}: belongs in backend/schema (python3 tools/schema_layout.py port {rel})")
    files = schema_files()
    before = {p: p.read_text() for p in files}
    model.load()
    for p in files:
        rel = p.relative_to(schema_dir)
        if rel.parts[0] == "functions":
            written = model.render_function_file(p)
        elif rel.parts[0] == "rules":
            written = model.render_rules_file(p)
        else:
            written = model.render_view_file(p)
        if written != before[p]:
            problems.append(f"{p.relative_to(root)}: not as the tool writes it (an object in the wrong file, or "
                            "statements it does not own)")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def main(argv):
    if len(argv) >= 1 and argv[0] == "files":
        for f in schema_files():
            print(f.relative_to(root))
        return 0
    if len(argv) >= 1 and argv[0] == "check":
        return check()
    if len(argv) >= 1 and argv[0] == "sql":
        for f in schema_files():
            sys.stdout.write(f"-- {f.relative_to(root)}\n{f.read_text()}\n")
        return 0
    if len(argv) >= 2 and argv[0] == "port":
        model = Model()
        model.load()
        status = 0
        for name in argv[1:]:
            path = pathlib.Path(name)
            for kind in port(model, path):
                what = "a DO block" if kind == "do" else "an ALTER POLICY (write the whole CREATE POLICY instead)"
                print(f"{path}: {what} stays in the migration; move what it defines by hand", file=sys.stderr)
                status = 1
        model.write()
        return status
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
