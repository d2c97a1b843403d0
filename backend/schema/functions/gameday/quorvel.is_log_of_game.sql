-- A file may belong only to an entry of its own game.
CREATE OR REPLACE FUNCTION quorvel.is_log_of_game(p_game_id uuid, p_log_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_log_id IS NULL OR quorvel.game_of_log(p_log_id) = p_game_id
$$;

REVOKE ALL ON FUNCTION quorvel.is_log_of_game(p_game_id uuid, p_log_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_log_of_game(p_game_id uuid, p_log_id uuid) TO anon, authenticated, service_role;
