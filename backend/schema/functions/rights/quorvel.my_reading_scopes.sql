-- The caller's member row per club (the earliest live one, as quorvel.current_member_id) where it
-- holds the action, and its game scope there: all games, or the ones named.
CREATE OR REPLACE FUNCTION quorvel.my_reading_scopes(p_action text)
RETURNS TABLE (organization_id uuid, all_games boolean, game_ids uuid[])
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN QUERY
    SELECT s.organization_id, s.all_games, s.game_ids
    FROM quorvel.reading_scopes_of(p_action, ARRAY[auth.uid()]) s
    WHERE auth.uid() IS NOT NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_reading_scopes(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_reading_scopes(p_action text) TO anon, authenticated, service_role;
