-- The caller's own member rows (in any club, tombstones included as the consent rules had them).
CREATE OR REPLACE FUNCTION quorvel.my_member_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT m.id FROM public.members m
    WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_member_ids() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_member_ids() TO anon, authenticated, service_role;
