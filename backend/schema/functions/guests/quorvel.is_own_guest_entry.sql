-- A guest's photos belong to its own entries.
CREATE OR REPLACE FUNCTION quorvel.is_own_guest_entry(p_game_id uuid, p_log_id uuid) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN EXISTS (SELECT 1 FROM public.game_logs l
                 WHERE l.id = p_log_id AND l.game_id = p_game_id
                   AND l.member_id = quorvel.guest_member_with_any(p_game_id, ARRAY['protocol_edit']));
END
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_guest_entry(p_game_id uuid, p_log_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_guest_entry(p_game_id uuid, p_log_id uuid) TO authenticated, service_role;
