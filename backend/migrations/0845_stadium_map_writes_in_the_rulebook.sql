-- The stadium maps have their rows in the rulebook: the stadium managers set up and remove the
-- club's home map (its row and its image under "stadium_maps/<club>/"); a game's away map, its
-- image and its game-specific instruction PDFs are written by the club's stadium managers or the
-- game's stadium editors. The table and storage rules ask the rulebook; actor and rights come
-- from the session.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('write:stadium_maps', 'write', true),
  ('write:game_stadium_maps', 'write', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('write:stadium_maps', 'role', 'stadium_manage'),
  ('write:game_stadium_maps', 'role', 'gameday_stadium_editor'),
  ('write:game_stadium_maps', 'role', 'stadium_manage');

DROP POLICY stadium_maps_write_insert ON public.stadium_maps;
DROP POLICY stadium_maps_write_update ON public.stadium_maps;
DROP POLICY stadium_maps_write_delete ON public.stadium_maps;
CREATE POLICY stadium_maps_write_insert ON public.stadium_maps FOR INSERT
  WITH CHECK (quorvel.may('write:stadium_maps', organization_id, NULL));
CREATE POLICY stadium_maps_write_update ON public.stadium_maps FOR UPDATE
  USING (quorvel.may('write:stadium_maps', organization_id, NULL))
  WITH CHECK (quorvel.may('write:stadium_maps', organization_id, NULL));
CREATE POLICY stadium_maps_write_delete ON public.stadium_maps FOR DELETE
  USING (quorvel.may('write:stadium_maps', organization_id, NULL));

CREATE OR REPLACE FUNCTION quorvel.can_edit_game_map(p_game_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT EXISTS (SELECT 1 FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL)
     AND coalesce(quorvel.may('write:game_stadium_maps', NULL, p_game_id), false)
$function$;

CREATE OR REPLACE FUNCTION quorvel.can_write_stadium_object(p_bucket text, p_name text)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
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
$function$;
