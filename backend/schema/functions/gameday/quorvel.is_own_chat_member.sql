-- Whether the caller wrote the message (its member is the caller's member in the organisation).
CREATE OR REPLACE FUNCTION quorvel.is_own_chat_member(p_game_id uuid, p_member_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  SELECT p_member_id IS NOT NULL AND EXISTS (
    SELECT 1 FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL AND quorvel.current_member_id(g.organization_id) = p_member_id)
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_chat_member(p_game_id uuid, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_chat_member(p_game_id uuid, p_member_id uuid) TO PUBLIC, anon, authenticated, service_role;
