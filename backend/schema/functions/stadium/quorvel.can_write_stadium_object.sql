CREATE OR REPLACE FUNCTION quorvel.can_write_stadium_object(p_bucket text, p_name text)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  WITH target AS (
    SELECT CASE WHEN p_bucket = 'images' THEN quorvel.stadium_object_club(p_name)
                ELSE quorvel.try_uuid((storage.foldername(p_name))[1]) END AS club,
           quorvel.away_object_game(p_bucket, p_name) AS game
  )
  SELECT coalesce((SELECT CASE
      WHEN club IS NULL THEN false
      WHEN game IS NOT NULL THEN EXISTS (SELECT 1 FROM public.games g WHERE g.id = game AND g.organization_id = club
                                                      AND g.sync_deleted_at IS NULL)
                                 AND quorvel.can_edit_game_map(game)
      WHEN p_bucket = 'instructions_pdf' THEN quorvel.may('write:instruction_pdf', club, NULL)
      ELSE quorvel.may('write:stadium_maps', club, NULL) END FROM target), false)
$$;

REVOKE ALL ON FUNCTION quorvel.can_write_stadium_object(p_bucket text, p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.can_write_stadium_object(p_bucket text, p_name text) TO PUBLIC, anon, authenticated, service_role;
