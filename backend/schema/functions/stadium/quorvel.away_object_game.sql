-- The game of an away-game object name, in "images" (after stadium_maps/<club>) or in
-- "instructions_pdf" (after <club>).
CREATE OR REPLACE FUNCTION quorvel.away_object_game(p_bucket text, p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN p_bucket = 'images' AND (storage.foldername(p_name))[3] = 'away_games'
      THEN quorvel.try_uuid((storage.foldername(p_name))[4])
    WHEN p_bucket = 'instructions_pdf' AND (storage.foldername(p_name))[2] = 'away_games'
      THEN quorvel.try_uuid((storage.foldername(p_name))[3])
  END
$$;

REVOKE ALL ON FUNCTION quorvel.away_object_game(p_bucket text, p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.away_object_game(p_bucket text, p_name text) TO PUBLIC, anon, authenticated, service_role;
