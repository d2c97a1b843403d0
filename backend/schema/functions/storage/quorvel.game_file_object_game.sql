-- The bucket: objects named <game id>/<file>, exactly one folder deep.
CREATE OR REPLACE FUNCTION quorvel.game_file_object_game(p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN array_length(storage.foldername(p_name), 1) = 1
              THEN quorvel.try_uuid((storage.foldername(p_name))[1]) END
$$;

REVOKE ALL ON FUNCTION quorvel.game_file_object_game(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.game_file_object_game(p_name text) TO anon, authenticated, service_role;
