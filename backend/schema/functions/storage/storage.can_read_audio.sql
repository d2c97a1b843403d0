CREATE OR REPLACE FUNCTION storage.can_read_audio(p_name text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT storage.can_write_audio(p_name)
      OR coalesce(quorvel.has_game_permission(storage.audio_game(p_name), 'gameday_protocol_view'), false)
$$;

REVOKE ALL ON FUNCTION storage.can_read_audio(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION storage.can_read_audio(p_name text) TO PUBLIC, anon, authenticated, service_role;
