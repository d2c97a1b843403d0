-- The member's rights are read once for all the keys.
CREATE OR REPLACE FUNCTION quorvel.member_has_any_permission(p_member_id uuid, p_keys text[]) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  IF p_member_id IS NULL THEN
    RETURN false;
  END IF;
  RETURN quorvel.keys_grant_any(quorvel.effective_permission_keys(p_member_id), p_keys,
                                (SELECT m.member_number FROM public.members m
                                 WHERE m.id = p_member_id AND m.sync_deleted_at IS NULL));
END
$$;

REVOKE ALL ON FUNCTION quorvel.member_has_any_permission(p_member_id uuid, p_keys text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.member_has_any_permission(p_member_id uuid, p_keys text[]) TO anon, authenticated, service_role;
