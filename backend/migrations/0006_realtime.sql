-- Change capture for the local realtime feed. Every table in the publication supabase_realtime
-- gets a row trigger that copies the change into quorvel_realtime.changes and announces only its
-- id on the channel "quorvel_realtime" (notification payloads are capped near 8 kB, rows are not).
-- Notifications arrive at commit, in commit order, so the gateway handles exactly the ids it is
-- told about. An event trigger keeps the set of captured tables equal to the publication's, so
-- tables added by later migrations are captured without a gateway restart.
CREATE SCHEMA IF NOT EXISTS quorvel_realtime;

REVOKE ALL ON SCHEMA quorvel_realtime FROM PUBLIC;

CREATE TABLE quorvel_realtime.changes (
  id bigserial PRIMARY KEY,
  schema_name text NOT NULL,
  table_name text NOT NULL,
  type text NOT NULL CHECK (type IN ('INSERT', 'UPDATE', 'DELETE')),
  record jsonb,
  old_record jsonb,
  commit_timestamp timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX changes_commit_timestamp ON quorvel_realtime.changes (commit_timestamp);

REVOKE ALL ON quorvel_realtime.changes FROM PUBLIC;

\ir ../schema/functions/realtime/quorvel_realtime.capture.sql
\ir ../schema/functions/realtime/quorvel_realtime.sync_capture.sql
\ir ../schema/functions/realtime/quorvel_realtime.on_publication_change.sql

SELECT quorvel_realtime.sync_capture();

-- The gateway (authenticator) reads changes and publication membership.
GRANT USAGE ON SCHEMA quorvel_realtime TO authenticator;

GRANT SELECT ON quorvel_realtime.changes TO authenticator;
