-- The games, tombstones included, in which the caller reads the action as a member.
CREATE OR REPLACE FUNCTION quorvel.my_game_ids_reading(p_action text) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN QUERY
    SELECT g.id FROM public.games g
    JOIN quorvel.my_reading_scopes(p_action) s ON s.organization_id = g.organization_id
    WHERE s.all_games OR g.id = ANY (s.game_ids);
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_game_ids_reading(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_game_ids_reading(p_action text) TO anon, authenticated, service_role;
