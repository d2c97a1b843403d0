-- The session row's own stamp: its recording account is the token's, on every write.
CREATE OR REPLACE FUNCTION quorvel.radio_session_stamp() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.role() <> 'service_role' THEN
    IF TG_OP = 'INSERT' THEN
      NEW.recorded_by_user := auth.uid();
    END IF;
    NEW.updated_at := now();
  END IF;
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.radio_session_stamp() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS radio_sessions_stamp ON public.radio_protocol_sessions;
CREATE TRIGGER radio_sessions_stamp BEFORE INSERT OR UPDATE ON public.radio_protocol_sessions
  FOR EACH ROW EXECUTE FUNCTION quorvel.radio_session_stamp();
