-- Conventions every mirrored table follows; see README.md in this folder.
CREATE SCHEMA IF NOT EXISTS quorvel;

-- Keeps the sync columns: updated_at and sync_updated_at move on every write, sync_revision
-- counts the row's versions. sync_updated_at uses the statement clock so that rows written in
-- one transaction still order by write.
CREATE OR REPLACE FUNCTION quorvel.sync_touch() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    NEW.updated_at := coalesce(NEW.updated_at, now());
    NEW.sync_revision := 1;
  ELSE
    IF NEW.updated_at IS NOT DISTINCT FROM OLD.updated_at THEN
      NEW.updated_at := now();
    END IF;
    NEW.sync_revision := OLD.sync_revision + 1;
  END IF;
  NEW.sync_updated_at := clock_timestamp();
  RETURN NEW;
END
$$;

-- Adds the sync columns to a table (when missing) and attaches the trigger that keeps them.
-- The table must already have its uuid primary key "id".
CREATE OR REPLACE FUNCTION quorvel.attach_sync_columns(p_table regclass) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('ALTER TABLE %s
      ADD COLUMN IF NOT EXISTS updated_at timestamptz NOT NULL DEFAULT now(),
      ADD COLUMN IF NOT EXISTS sync_updated_at timestamptz NOT NULL DEFAULT clock_timestamp(),
      ADD COLUMN IF NOT EXISTS sync_revision bigint NOT NULL DEFAULT 1,
      ADD COLUMN IF NOT EXISTS sync_deleted_at timestamptz', p_table);
  EXECUTE format('CREATE INDEX IF NOT EXISTS %I ON %s (sync_updated_at)',
                 replace(p_table::text, '.', '_') || '_sync_updated_at_idx', p_table);
  EXECUTE format('DROP TRIGGER IF EXISTS sync_touch ON %s', p_table);
  EXECUTE format('CREATE TRIGGER sync_touch BEFORE INSERT OR UPDATE ON %s
      FOR EACH ROW EXECUTE FUNCTION quorvel.sync_touch()', p_table);
END
$$;

-- Ids of applied mutations: a procedure that carries a mutation id or client request id claims
-- it in its own transaction, so a resent call finds it taken and applies nothing.
CREATE TABLE quorvel.applied_mutations (
  mutation_id text PRIMARY KEY,
  procedure text NOT NULL,
  user_id uuid,
  result jsonb,
  applied_at timestamptz NOT NULL DEFAULT now()
);

-- True when the id was free (the caller applies its change now), false when it was applied
-- before. The claim rolls back with the caller's transaction.
CREATE OR REPLACE FUNCTION quorvel.claim_mutation(p_mutation_id text, p_procedure text) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
BEGIN
  IF p_mutation_id IS NULL THEN
    RETURN true;
  END IF;
  INSERT INTO quorvel.applied_mutations (mutation_id, procedure, user_id)
  VALUES (p_mutation_id, p_procedure, auth.uid())
  ON CONFLICT (mutation_id) DO NOTHING;
  RETURN FOUND;
END
$$;

-- Stores what the first application answered, so a resent call can answer the same.
CREATE OR REPLACE FUNCTION quorvel.record_mutation_result(p_mutation_id text, p_result jsonb) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  UPDATE quorvel.applied_mutations SET result = p_result WHERE mutation_id = p_mutation_id
$$;

CREATE OR REPLACE FUNCTION quorvel.mutation_result(p_mutation_id text) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT result FROM quorvel.applied_mutations WHERE mutation_id = p_mutation_id
$$;

REVOKE ALL ON quorvel.applied_mutations FROM PUBLIC;
GRANT USAGE ON SCHEMA quorvel TO anon, authenticated, service_role;
REVOKE EXECUTE ON ALL FUNCTIONS IN SCHEMA quorvel FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.claim_mutation(text, text), quorvel.record_mutation_result(text, jsonb),
  quorvel.mutation_result(text) TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION quorvel.sync_touch() TO anon, authenticated, service_role;

-- Tables whose changes the realtime feed reports are added to this publication by later
-- migrations.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_publication WHERE pubname = 'supabase_realtime') THEN
    CREATE PUBLICATION supabase_realtime;
  END IF;
END
$$;
