-- The code rows behind the caller's own live accesses.
CREATE OR REPLACE FUNCTION quorvel.my_guest_code_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT a.invite_code_id FROM public.game_guest_access a
    WHERE a.member_id IN (SELECT quorvel.my_member_ids()) AND a.invite_code_id IS NOT NULL
      AND a.sync_deleted_at IS NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_guest_code_ids() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_code_ids() TO anon, authenticated, service_role;
