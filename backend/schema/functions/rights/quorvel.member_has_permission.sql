-- One key is the case of one. A missing key is not held: it answered null before, which a
-- caller's IF NOT took for held.
CREATE OR REPLACE FUNCTION quorvel.member_has_permission(p_member_id uuid, p_key text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN quorvel.member_has_any_permission(p_member_id, ARRAY[p_key]);
END
$$;

REVOKE ALL ON FUNCTION quorvel.member_has_permission(p_member_id uuid, p_key text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.member_has_permission(p_member_id uuid, p_key text) TO anon, authenticated, service_role;
