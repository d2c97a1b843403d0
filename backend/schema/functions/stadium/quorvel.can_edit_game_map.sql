-- Who may change a game's own map: the stadium managers of its club, or the game's stadium editors.
CREATE OR REPLACE FUNCTION quorvel.can_edit_game_map(p_game_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  SELECT EXISTS (SELECT 1 FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL)
     AND coalesce(quorvel.may('write:game_stadium_maps', NULL, p_game_id), false)
$$;

REVOKE ALL ON FUNCTION quorvel.can_edit_game_map(p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.can_edit_game_map(p_game_id uuid) TO anon, authenticated, service_role;
