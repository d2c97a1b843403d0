-- Forgets the session's prepared decisions, for the gateway on a schema change.
CREATE OR REPLACE FUNCTION quorvel_realtime.forget_decisions() RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v_name text;
BEGIN
  FOR v_name IN SELECT s.name FROM pg_prepared_statements s WHERE starts_with(s.name, 'quorvel_readers_') LOOP
    EXECUTE format('DEALLOCATE %I', v_name);
    -- The mark that readers_by_* leave once they prepared it.
    PERFORM set_config('quorvel_realtime.' || v_name, '', false);
  END LOOP;
END
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.forget_decisions() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.forget_decisions() TO authenticator;
