-- Announces every schema change on the channel "quorvel_schema", so that a gateway reloads its
-- catalogue when something changed instead of polling it.
CREATE OR REPLACE FUNCTION quorvel.announce_schema_change() RETURNS event_trigger
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('quorvel_schema', '');
END
$$;

REVOKE ALL ON FUNCTION quorvel.announce_schema_change() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP EVENT TRIGGER IF EXISTS quorvel_schema_change;
CREATE EVENT TRIGGER quorvel_schema_change ON ddl_command_end
  EXECUTE FUNCTION quorvel.announce_schema_change();
