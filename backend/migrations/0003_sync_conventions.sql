-- Conventions every mirrored table follows; see README.md in this folder.
CREATE SCHEMA IF NOT EXISTS quorvel;

-- The sync columns' helpers, which the migrations call from here on.
\ir ../schema/functions/sync/quorvel.sync_touch.sql
\ir ../schema/functions/sync/quorvel.attach_sync_columns.sql

-- Ids of applied mutations: a procedure that carries a mutation id or client request id claims
-- it in its own transaction, so a resent call finds it taken and applies nothing.
CREATE TABLE quorvel.applied_mutations (
  mutation_id text PRIMARY KEY,
  procedure text NOT NULL,
  user_id uuid,
  result jsonb,
  applied_at timestamptz NOT NULL DEFAULT now()
);

REVOKE ALL ON quorvel.applied_mutations FROM PUBLIC;

GRANT USAGE ON SCHEMA quorvel TO anon, authenticated, service_role;

-- Tables whose changes the realtime feed reports are added to this publication by later
-- migrations.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_publication WHERE pubname = 'supabase_realtime') THEN
    CREATE PUBLICATION supabase_realtime;
  END IF;
END
$$;
