-- The creator is the caller: one of the caller's own members in the game's club, or the caller's
-- own user id when it has none to name.
CREATE OR REPLACE FUNCTION quorvel.is_own_file_creator(p_game_id uuid, p_creator uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR (p_creator IS NOT NULL AND p_creator = auth.uid())
      OR (p_creator IS NOT NULL AND quorvel.is_own_member_for_game(p_game_id, p_creator))
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_file_creator(p_game_id uuid, p_creator uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_file_creator(p_game_id uuid, p_creator uuid) TO anon, authenticated, service_role;
