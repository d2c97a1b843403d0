-- The games in which the caller holds any of the keys as a guest, as a set for the write rules.
CREATE OR REPLACE FUNCTION quorvel.my_guest_game_ids_with_any(p_keys text[]) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY SELECT DISTINCT k.game_id FROM quorvel.my_guest_game_keys() k WHERE k.key = ANY (p_keys);
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_guest_game_ids_with_any(p_keys text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_game_ids_with_any(p_keys text[]) TO anon, authenticated, service_role;
