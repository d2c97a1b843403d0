-- One active member per installation and organisation: activating a member's row deactivates the
-- other members' rows there. Done here because the caller may not touch those rows itself.
CREATE OR REPLACE FUNCTION quorvel.device_sessions_single_active() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NEW.is_active THEN
    UPDATE public.device_sessions s SET is_active = false, updated_at = NEW.updated_at
    WHERE s.device_id = NEW.device_id AND s.organization_id = NEW.organization_id
      AND s.member_id <> NEW.member_id AND s.is_active;
  END IF;
  RETURN NULL;
END
$$;

DROP TRIGGER IF EXISTS device_sessions_single_active ON public.device_sessions;
CREATE TRIGGER device_sessions_single_active AFTER INSERT OR UPDATE OF is_active ON public.device_sessions
  FOR EACH ROW EXECUTE FUNCTION quorvel.device_sessions_single_active();
