-- Time limits of the API roles, as the hosted service sets them: one slow statement of a client
-- ends with 57014 instead of holding a database connection. A role's settings apply at login
-- only; the REST layer reads them and sets them in each request's transaction.
ALTER ROLE anon SET statement_timeout = '3s';
ALTER ROLE authenticated SET statement_timeout = '8s';

-- Announces every schema change on the channel "quorvel_schema", so that a gateway reloads its
-- catalogue when something changed instead of polling it.
CREATE FUNCTION quorvel.announce_schema_change() RETURNS event_trigger
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM pg_notify('quorvel_schema', '');
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.announce_schema_change() FROM PUBLIC;

CREATE EVENT TRIGGER quorvel_schema_change ON ddl_command_end
  EXECUTE FUNCTION quorvel.announce_schema_change();
