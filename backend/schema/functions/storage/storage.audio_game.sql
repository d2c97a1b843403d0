-- audio: game_logs/<game>/<entry>_<suffix>.m4a; read and written with the game's protocol rights.
CREATE OR REPLACE FUNCTION storage.audio_game(p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN (storage.foldername(p_name))[1] = 'game_logs'
              THEN storage.try_uuid((storage.foldername(p_name))[2]) END
$$;

REVOKE ALL ON FUNCTION storage.audio_game(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION storage.audio_game(p_name text) TO PUBLIC, anon, authenticated, service_role;
