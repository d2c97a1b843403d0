CREATE OR REPLACE FUNCTION quorvel.chat_message_game(p_message_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT game_id FROM public.game_chat_messages WHERE id = p_message_id
$$;

REVOKE ALL ON FUNCTION quorvel.chat_message_game(p_message_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.chat_message_game(p_message_id uuid) TO PUBLIC, anon, authenticated, service_role;
