-- The instruction PDFs of the club's stadium positions have their rows in the rulebook: the
-- club's members read them, the stadium managers store and remove them. The bucket's write rule
-- for a club's own positions asks the rulebook; a game's away objects keep the game map's rule.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('write:instruction_pdf', 'write', true),
  ('read:instruction_pdf', 'read', false);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('write:instruction_pdf', 'role', 'stadium_manage'),
  ('read:instruction_pdf', 'member', '');

CREATE OR REPLACE FUNCTION storage.can_write_instruction_pdf(p_name text) RETURNS boolean
LANGUAGE sql STABLE AS $$
  SELECT coalesce(quorvel.may('write:instruction_pdf', storage.try_uuid((storage.foldername(p_name))[1]), NULL), false)
      OR ((storage.foldername(p_name))[2] = 'away_games'
          AND coalesce(quorvel.has_game_permission(storage.try_uuid((storage.foldername(p_name))[3]),
                                                   'gameday_stadium_editor'), false))
$$;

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
      ELSE quorvel.has_permission(club, 'stadium_manage') END FROM target), false)
$function$;
