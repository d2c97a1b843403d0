-- A goal entry stands for one goal of its side: archiving it takes the goal off the score and
-- restoring it puts the goal back, in the same transaction, so score and goal entries agree.
CREATE OR REPLACE FUNCTION quorvel.goal_entry_score_step(p_log public.game_logs, p_step integer)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_game public.games;
  v_home integer;
  v_guest integer;
BEGIN
  IF p_log.event_code IS DISTINCT FROM 'goal' OR p_log.team_side IS NULL
     OR p_log.team_side NOT IN ('home', 'guest') THEN
    RETURN;
  END IF;
  SELECT * INTO v_game FROM public.games WHERE id = p_log.game_id AND sync_deleted_at IS NULL FOR UPDATE;
  IF NOT FOUND THEN
    RETURN;
  END IF;
  v_home := coalesce(v_game.home_score, 0) + CASE WHEN p_log.team_side = 'home' THEN p_step ELSE 0 END;
  v_guest := coalesce(v_game.guest_score, 0) + CASE WHEN p_log.team_side = 'guest' THEN p_step ELSE 0 END;
  -- A goal taken off a side that has none left (the score was corrected by hand) takes nothing.
  IF v_home < 0 OR v_guest < 0 THEN
    RETURN;
  END IF;
  IF v_home > 99 OR v_guest > 99 THEN
    RAISE EXCEPTION 'Score outside plausible range' USING ERRCODE = 'P0001';
  END IF;
  UPDATE public.games SET home_score = v_home, guest_score = v_guest WHERE id = v_game.id;
END
$$;

REVOKE ALL ON FUNCTION quorvel.goal_entry_score_step(p_log public.game_logs, p_step integer) FROM PUBLIC, anon, authenticated, service_role, authenticator;
