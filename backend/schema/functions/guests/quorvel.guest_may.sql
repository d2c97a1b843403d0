-- Whether the caller holds one of the action's guest keys in the game as a guest.
CREATE OR REPLACE FUNCTION quorvel.guest_may(p_action text, p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_game_id IS NOT NULL AND EXISTS (
    SELECT 1 FROM quorvel.my_guest_game_keys() k
    WHERE k.game_id = p_game_id AND k.key = ANY (quorvel.action_guest_keys(p_action)))
$$;

REVOKE ALL ON FUNCTION quorvel.guest_may(p_action text, p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.guest_may(p_action text, p_game_id uuid) TO anon, authenticated, service_role;
