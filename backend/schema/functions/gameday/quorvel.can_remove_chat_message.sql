-- Who may remove a message: its sender and the members who manage the game day.
CREATE OR REPLACE FUNCTION quorvel.can_remove_chat_message(p_game_id uuid, p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.is_own_chat_member(p_game_id, p_member_id)
      OR coalesce(quorvel.may('deleteGameChatMessage', NULL, p_game_id), false)
$$;

REVOKE ALL ON FUNCTION quorvel.can_remove_chat_message(p_game_id uuid, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.can_remove_chat_message(p_game_id uuid, p_member_id uuid) TO PUBLIC, anon, authenticated, service_role;
