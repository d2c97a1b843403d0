-- ---------------------------------------------------------------------------------------------
-- Reads by the game scope. The games a caller reads an action in as a guest.
CREATE OR REPLACE FUNCTION quorvel.my_guest_game_ids_for(p_action text) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY SELECT DISTINCT k.game_id FROM quorvel.my_guest_game_keys() k
               WHERE k.key = ANY (quorvel.action_guest_keys(p_action));
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_guest_game_ids_for(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_game_ids_for(p_action text) TO anon, authenticated, service_role;
