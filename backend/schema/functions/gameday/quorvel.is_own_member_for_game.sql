-- A member id named by the caller must be the caller's own member in the game's organisation.
CREATE OR REPLACE FUNCTION quorvel.is_own_member_for_game(p_game_id uuid, p_member_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  SELECT p_member_id IS NULL OR auth.role() = 'service_role'
      OR p_member_id = (SELECT quorvel.current_member_id(g.organization_id) FROM public.games g WHERE g.id = p_game_id
                          AND g.sync_deleted_at IS NULL)
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_member_for_game(p_game_id uuid, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_member_for_game(p_game_id uuid, p_member_id uuid) TO anon, authenticated, service_role;
