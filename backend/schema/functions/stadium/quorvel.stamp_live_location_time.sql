CREATE OR REPLACE FUNCTION quorvel.stamp_live_location_time() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  NEW.updated_at := now();
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.stamp_live_location_time() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.stamp_live_location_time() TO PUBLIC, anon, authenticated, service_role;

DROP TRIGGER IF EXISTS stamp_live_location_time ON public.member_live_locations;
CREATE TRIGGER stamp_live_location_time BEFORE INSERT OR UPDATE ON public.member_live_locations
  FOR EACH ROW EXECUTE FUNCTION quorvel.stamp_live_location_time();
