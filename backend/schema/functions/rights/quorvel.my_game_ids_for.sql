-- The games in which the caller may do the action: as a member with one of its role keys within
-- the game scope, as any member where every member holds it, or as a guest with one of its guest
-- keys. One set per statement, as the read rules ask it.
CREATE OR REPLACE FUNCTION quorvel.my_game_ids_for(p_action text) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_keys text[] := quorvel.action_role_keys(p_action);
  v_guest text[] := quorvel.action_guest_keys(p_action);
BEGIN
  IF quorvel.action_held_by(p_action, 'member') THEN
    RETURN QUERY SELECT quorvel.my_scoped_game_ids();
  ELSIF cardinality(v_keys) > 0 THEN
    RETURN QUERY SELECT quorvel.my_game_ids_with_any(v_keys);
  END IF;
  IF cardinality(v_guest) > 0 THEN
    RETURN QUERY SELECT DISTINCT k.game_id FROM quorvel.my_guest_game_keys() k WHERE k.key = ANY (v_guest);
  END IF;
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_game_ids_for(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_game_ids_for(p_action text) TO anon, authenticated, service_role;
