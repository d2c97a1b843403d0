-- The games named by the caller's selected scopes where it reads the action, each with its club,
-- so that a scope naming another club's game reads nothing there.
CREATE OR REPLACE FUNCTION quorvel.my_selected_games_reading(p_action text) RETURNS TABLE (organization_id uuid, game_id uuid)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.organization_id, g.id FROM quorvel.my_reading_scopes(p_action) s CROSS JOIN LATERAL unnest(s.game_ids) AS g(id)
  WHERE NOT s.all_games
$$;

REVOKE ALL ON FUNCTION quorvel.my_selected_games_reading(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_selected_games_reading(p_action text) TO anon, authenticated, service_role;
