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

REVOKE ALL ON FUNCTION quorvel.attach_sync_columns(p_table regclass) FROM PUBLIC, anon, authenticated, service_role, authenticator;
