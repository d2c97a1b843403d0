-- Server time for rows whose times decide clean-ups; whatever the device sent is replaced.
CREATE OR REPLACE FUNCTION quorvel.stamp_presence_times() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  NEW.logged_in_at := now();
  NEW.last_activity_at := now();
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.stamp_presence_times() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.stamp_presence_times() TO PUBLIC, anon, authenticated, service_role;

DROP TRIGGER IF EXISTS stamp_presence_times ON public.member_gameday_presence;
CREATE TRIGGER stamp_presence_times BEFORE INSERT OR UPDATE ON public.member_gameday_presence
  FOR EACH ROW EXECUTE FUNCTION quorvel.stamp_presence_times();
