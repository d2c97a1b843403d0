-- Removes presence rows whose last activity is more than 10 minutes old by the backend's clock,
-- in the clubs the caller belongs to. Answers the number of removed rows.
CREATE OR REPLACE FUNCTION public.cleanup_old_presence_entries() RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_count integer;
BEGIN
  DELETE FROM public.member_gameday_presence p
  WHERE p.last_activity_at < now() - interval '10 minutes' AND quorvel.is_org_member(p.organization_id);
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

REVOKE ALL ON FUNCTION public.cleanup_old_presence_entries() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.cleanup_old_presence_entries() TO authenticated, service_role;
