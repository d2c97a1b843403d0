-- ---------------------------------------------------------------------------------------------
-- Members a task of the game can be assigned to: the live members of the game's organisation.
CREATE OR REPLACE FUNCTION public.get_game_todo_assignees(p_game_id uuid)
RETURNS TABLE (id uuid, organization_id uuid, member_number text, first_name text, last_name text,
               account_type text, is_guest boolean)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT quorvel.can_read_game(p_game_id) THEN
    RAISE EXCEPTION 'Permission denied for game %', p_game_id USING ERRCODE = '42501';
  END IF;
  RETURN QUERY
    SELECT m.id, m.organization_id, m.member_number, m.first_name, m.last_name, m.account_type, false
    FROM public.members m JOIN public.games g ON g.organization_id = m.organization_id
    WHERE g.id = p_game_id AND m.sync_deleted_at IS NULL
    ORDER BY m.first_name, m.last_name, m.member_number;
END
$$;

REVOKE ALL ON FUNCTION public.get_game_todo_assignees(p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.get_game_todo_assignees(p_game_id uuid) TO PUBLIC, anon, authenticated, service_role;
