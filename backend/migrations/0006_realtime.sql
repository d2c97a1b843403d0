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

-- Runs as the owner so that writers need no rights on the change table.
CREATE FUNCTION quorvel_realtime.capture() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel_realtime, pg_temp AS $$
DECLARE
  change_id bigint;
BEGIN
  INSERT INTO quorvel_realtime.changes (schema_name, table_name, type, record, old_record)
  VALUES (TG_TABLE_SCHEMA, TG_TABLE_NAME, TG_OP,
          CASE WHEN TG_OP = 'DELETE' THEN NULL ELSE to_jsonb(NEW) END,
          CASE WHEN TG_OP = 'INSERT' THEN NULL ELSE to_jsonb(OLD) END)
  RETURNING id INTO change_id;
  PERFORM pg_notify('quorvel_realtime', change_id::text);
  -- Where no gateway prunes (a hosted project runs its own feed), old changes still go away.
  IF random() < 0.001 THEN
    DELETE FROM quorvel_realtime.changes WHERE commit_timestamp < now() - interval '1 hour';
  END IF;
  RETURN NULL;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel_realtime.capture() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel_realtime.capture() TO anon, authenticated, service_role;

-- Attaches the capture trigger to every table of the publication that lacks it and removes it
-- from tables that left the publication.
CREATE FUNCTION quorvel_realtime.sync_capture() RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  t record;
BEGIN
  FOR t IN
    SELECT c.oid::regclass AS rel
    FROM pg_publication_tables p
    JOIN pg_namespace n ON n.nspname = p.schemaname
    JOIN pg_class c ON c.relnamespace = n.oid AND c.relname = p.tablename
    WHERE p.pubname = 'supabase_realtime'
      AND c.relkind = 'r'
      AND NOT EXISTS (SELECT 1 FROM pg_trigger g WHERE g.tgrelid = c.oid AND g.tgname = 'quorvel_realtime_capture')
  LOOP
    EXECUTE format('CREATE TRIGGER quorvel_realtime_capture AFTER INSERT OR UPDATE OR DELETE ON %s '
                   'FOR EACH ROW EXECUTE FUNCTION quorvel_realtime.capture()', t.rel);
  END LOOP;
  FOR t IN
    SELECT g.tgrelid::regclass AS rel
    FROM pg_trigger g
    JOIN pg_class c ON c.oid = g.tgrelid
    JOIN pg_namespace n ON n.oid = c.relnamespace
    WHERE g.tgname = 'quorvel_realtime_capture'
      AND NOT EXISTS (SELECT 1 FROM pg_publication_tables p
                      WHERE p.pubname = 'supabase_realtime' AND p.schemaname = n.nspname AND p.tablename = c.relname)
  LOOP
    EXECUTE format('DROP TRIGGER quorvel_realtime_capture ON %s', t.rel);
  END LOOP;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel_realtime.sync_capture() FROM PUBLIC;

CREATE FUNCTION quorvel_realtime.on_publication_change() RETURNS event_trigger
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM quorvel_realtime.sync_capture();
END
$$;

-- Only publication commands: the triggers that sync_capture itself creates must not re-enter.
CREATE EVENT TRIGGER quorvel_realtime_publication ON ddl_command_end
  WHEN TAG IN ('CREATE PUBLICATION', 'ALTER PUBLICATION', 'DROP PUBLICATION')
  EXECUTE FUNCTION quorvel_realtime.on_publication_change();

SELECT quorvel_realtime.sync_capture();

-- Old changes are pruned by the gateway; nothing reads them after delivery.
CREATE FUNCTION quorvel_realtime.prune(p_keep interval) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = quorvel_realtime, pg_temp AS $$
  DELETE FROM quorvel_realtime.changes WHERE commit_timestamp < now() - p_keep
$$;
REVOKE EXECUTE ON FUNCTION quorvel_realtime.prune(interval) FROM PUBLIC;

-- The gateway (authenticator) reads changes and publication membership.
GRANT USAGE ON SCHEMA quorvel_realtime TO authenticator;
GRANT SELECT ON quorvel_realtime.changes TO authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.prune(interval) TO authenticator;
