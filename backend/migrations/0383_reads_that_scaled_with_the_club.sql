-- Two read rules whose cost grew with the club rather than with the rows read, each with the very
-- same visibility:
--   game_log_audio   the set of every log entry of the caller's games was built for each read
--                    (tens of thousands of ids for a few recordings); now each recording looks up
--                    its own entry by key.
--   guest staff      the staff's games asked quorvel.has_game_permission twice for every game of
--                    the caller's clubs; now the rights are decided once per club
--                    (quorvel.my_game_ids_with_any), which is the same set of games.

DROP POLICY game_log_audio_read ON public.game_log_audio;
CREATE POLICY game_log_audio_read ON public.game_log_audio FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR EXISTS (SELECT 1 FROM public.game_logs l
                    WHERE l.id = game_log_audio.game_log_id AND l.game_id IN (SELECT quorvel.my_game_ids())));

-- The service role passed quorvel.has_game_permission for every game; other callers hold one of
-- the two rights in the game.
CREATE OR REPLACE FUNCTION quorvel.my_guest_staff_game_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT g.id FROM public.games g
  WHERE g.organization_id IN (SELECT quorvel.my_organization_ids()) AND g.sync_deleted_at IS NULL
    AND (auth.role() = 'service_role'
         OR g.id IN (SELECT quorvel.my_game_ids_with_any(ARRAY['game_manage_settings', 'game_manage_data'])))
$$;
