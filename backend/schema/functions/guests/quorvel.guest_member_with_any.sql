-- The caller's guest member row in one game when it holds any of the keys there, else null.
CREATE OR REPLACE FUNCTION quorvel.guest_member_with_any(p_game_id uuid, p_keys text[]) RETURNS uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN (SELECT k.member_id FROM quorvel.my_guest_game_keys() k
          WHERE k.game_id = p_game_id AND k.key = ANY (p_keys) LIMIT 1);
END
$$;

REVOKE ALL ON FUNCTION quorvel.guest_member_with_any(p_game_id uuid, p_keys text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.guest_member_with_any(p_game_id uuid, p_keys text[]) TO anon, authenticated, service_role;
