-- The clubs where the caller reads the action in every game.
CREATE OR REPLACE FUNCTION quorvel.my_club_ids_reading(p_action text) RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.organization_id FROM quorvel.my_reading_scopes(p_action) s WHERE s.all_games
$$;

REVOKE ALL ON FUNCTION quorvel.my_club_ids_reading(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_club_ids_reading(p_action text) TO anon, authenticated, service_role;
