-- ---------------------------------------------------------------------------------------------
-- Rights, sign-in and look-ups see live rows only. The read rules keep showing tombstones of the
-- caller's organisations, which the mirror's deltas need.
CREATE OR REPLACE FUNCTION quorvel.has_game_permission(p_game_id uuid, p_key text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR coalesce((SELECT quorvel.may_write_with_any(NULL, p_game_id, ARRAY[p_key])), false)
$$;

REVOKE ALL ON FUNCTION quorvel.has_game_permission(p_game_id uuid, p_key text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.has_game_permission(p_game_id uuid, p_key text) TO anon, authenticated, service_role;
