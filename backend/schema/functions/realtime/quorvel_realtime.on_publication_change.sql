CREATE OR REPLACE FUNCTION quorvel_realtime.on_publication_change() RETURNS event_trigger
LANGUAGE plpgsql AS $$
BEGIN
  PERFORM quorvel_realtime.sync_capture();
END
$$;

-- Only publication commands: the triggers that sync_capture itself creates must not re-enter.
DROP EVENT TRIGGER IF EXISTS quorvel_realtime_publication;
CREATE EVENT TRIGGER quorvel_realtime_publication ON ddl_command_end
  WHEN TAG IN ('CREATE PUBLICATION', 'ALTER PUBLICATION', 'DROP PUBLICATION')
  EXECUTE FUNCTION quorvel_realtime.on_publication_change();
