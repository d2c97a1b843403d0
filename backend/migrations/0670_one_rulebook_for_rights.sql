-- One rulebook of who may do what. Each action (an outbox operation by its stored text, a direct
-- write, a procedure, a read scope) lists its holders: role keys, guest keys, every member of the
-- club, the caller's own rows, the owner, the system administration. The application holds the
-- same rows (app/services/permissions/rulebook.cpp; tools/rulebook_sql.py prints them as SQL), and
-- a backend test fails when the two differ. Read rules of game-scoped tables, write rules and the
-- key helpers of the match-day procedures ask this table, so that the app's gates and the backend
-- answer the same question.
CREATE TABLE quorvel.actions (
  action text PRIMARY KEY CHECK (action ~ '^[a-z_:]+$' OR action ~ '^[a-z][A-Za-z]+$'),
  kind text NOT NULL CHECK (kind IN ('outbox', 'write', 'procedure', 'read')),
  writes boolean NOT NULL
);

CREATE TABLE quorvel.action_rights (
  action text NOT NULL REFERENCES quorvel.actions (action) ON DELETE CASCADE,
  holder text NOT NULL CHECK (holder IN ('role', 'guest', 'member', 'self', 'owner', 'system_admin')),
  key text NOT NULL DEFAULT '' CHECK ((holder IN ('role', 'guest')) = (key <> '')),
  PRIMARY KEY (action, holder, key)
);

REVOKE ALL ON quorvel.actions, quorvel.action_rights FROM PUBLIC;

-- The rulebook is no secret; the rules read it as the caller.
GRANT SELECT ON quorvel.actions, quorvel.action_rights TO anon, authenticated, service_role;
