CREATE OR REPLACE FUNCTION quorvel.is_own_member_number(p_number text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.member_number = p_number AND m.auth_user_id = auth.uid() AND m.sync_deleted_at IS NULL)
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_member_number(p_number text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_member_number(p_number text) TO authenticated, service_role;
