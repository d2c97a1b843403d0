-- A member of the game's organisation (an entry may be attributed to a colleague when edited).
CREATE OR REPLACE FUNCTION quorvel.is_member_of_game_org(p_game_id uuid, p_member_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  SELECT p_member_id IS NULL OR EXISTS (
    SELECT 1 FROM public.members m JOIN public.games g ON g.organization_id = m.organization_id
    WHERE m.id = p_member_id AND g.id = p_game_id AND m.sync_deleted_at IS NULL
      AND g.sync_deleted_at IS NULL)
$$;

REVOKE ALL ON FUNCTION quorvel.is_member_of_game_org(p_game_id uuid, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_member_of_game_org(p_game_id uuid, p_member_id uuid) TO anon, authenticated, service_role;
