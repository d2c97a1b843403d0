-- The game an audio object belongs to: "game_logs/<game id>/<file>" exactly, else null.
CREATE OR REPLACE FUNCTION quorvel.audio_object_game(p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN array_length(storage.foldername(p_name), 1) = 2 AND (storage.foldername(p_name))[1] = 'game_logs'
              THEN quorvel.try_uuid((storage.foldername(p_name))[2]) END
$$;

REVOKE ALL ON FUNCTION quorvel.audio_object_game(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.audio_object_game(p_name text) TO anon, authenticated, service_role;
