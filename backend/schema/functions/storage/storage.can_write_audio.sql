CREATE OR REPLACE FUNCTION storage.can_write_audio(p_name text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT storage.audio_game(p_name) IS NOT NULL
     AND (coalesce(quorvel.has_game_permission(storage.audio_game(p_name), 'gameday_protocol_edit'), false)
          OR coalesce(quorvel.has_game_permission(storage.audio_game(p_name), 'game_manage_protocol'), false))
$$;

REVOKE ALL ON FUNCTION storage.can_write_audio(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION storage.can_write_audio(p_name text) TO PUBLIC, anon, authenticated, service_role;
