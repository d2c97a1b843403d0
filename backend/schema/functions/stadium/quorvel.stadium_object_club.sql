-- "stadium_maps/<club>/..." and "stadium_maps/<club>/away_games/<game>/...": the club's members
-- read; stadium managers (or the game's stadium editors for its own map) write.
CREATE OR REPLACE FUNCTION quorvel.stadium_object_club(p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN (storage.foldername(p_name))[1] = 'stadium_maps'
              THEN quorvel.try_uuid((storage.foldername(p_name))[2]) END
$$;

REVOKE ALL ON FUNCTION quorvel.stadium_object_club(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.stadium_object_club(p_name text) TO PUBLIC, anon, authenticated, service_role;
