-- Attaches the capture trigger to every table of the publication that lacks it and removes it
-- from tables that left the publication.
CREATE OR REPLACE FUNCTION quorvel_realtime.sync_capture() RETURNS void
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

REVOKE ALL ON FUNCTION quorvel_realtime.sync_capture() FROM PUBLIC, anon, authenticated, service_role, authenticator;
