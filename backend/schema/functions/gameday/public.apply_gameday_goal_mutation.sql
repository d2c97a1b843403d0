-- Goals and penalty goals are counts: two devices scoring on the same score both count. A change
-- that saw an older score is applied as its difference to the score that stands now, within the
-- plausible range 0 to 99. A phase step that another device has made already (the game stands
-- at its target) is answered as done, with "already_done", and writes no second entry.
CREATE OR REPLACE FUNCTION public.apply_gameday_goal_mutation(
  p_mutation_id text, p_game_id uuid, p_expected_home integer, p_expected_guest integer, p_team_side text,
  p_delta integer, p_occurred_at timestamptz, p_game_time_seconds integer, p_member_id uuid, p_message text)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_game public.games;
  v_actor uuid;
  v_home integer;
  v_guest integer;
  v_log jsonb;
  v_log_id uuid;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_gameday_goal_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.require_may('applyGoalMutation', p_game_id);
  v_actor := quorvel.gameday_actor(p_game_id, p_member_id);
  IF p_team_side IS NULL OR p_team_side NOT IN ('home', 'guest') THEN
    RAISE EXCEPTION 'Unknown team side %', p_team_side USING ERRCODE = 'P0001';
  END IF;
  IF p_delta IS NULL OR p_delta = 0 OR abs(p_delta) > 99 THEN
    RAISE EXCEPTION 'A goal change needs a delta' USING ERRCODE = 'P0001';
  END IF;
  v_game := quorvel.gameday_lock_game(p_game_id);
  v_home := coalesce(v_game.home_score, 0) + CASE WHEN p_team_side = 'home' THEN p_delta ELSE 0 END;
  v_guest := coalesce(v_game.guest_score, 0) + CASE WHEN p_team_side = 'guest' THEN p_delta ELSE 0 END;
  IF v_home < 0 OR v_guest < 0 OR v_home > 99 OR v_guest > 99 THEN
    RAISE EXCEPTION 'Score outside plausible range' USING ERRCODE = 'P0001';
  END IF;
  -- The entry takes the mutation's id where that is a free UUID: the device wrote its entry under
  -- it, so a removal the device sends later names the server's entry.
  IF p_mutation_id ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
     AND NOT EXISTS (SELECT 1 FROM public.game_logs WHERE id = p_mutation_id::uuid) THEN
    v_log_id := p_mutation_id::uuid;
  END IF;
  UPDATE public.games SET home_score = v_home, guest_score = v_guest WHERE id = p_game_id RETURNING * INTO v_game;
  v_log := quorvel.gameday_insert_log(p_game_id, v_actor, p_message, p_occurred_at, p_game_time_seconds,
                                      CASE WHEN p_delta > 0 THEN 'goal' ELSE 'goal_removed' END, false, p_team_side,
                                      v_home, v_guest, v_log_id);
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game), 'log', v_log));
END
$$;

REVOKE ALL ON FUNCTION public.apply_gameday_goal_mutation(p_mutation_id text, p_game_id uuid, p_expected_home integer, p_expected_guest integer, p_team_side text, p_delta integer, p_occurred_at timestamptz, p_game_time_seconds integer, p_member_id uuid, p_message text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_gameday_goal_mutation(p_mutation_id text, p_game_id uuid, p_expected_home integer, p_expected_guest integer, p_team_side text, p_delta integer, p_occurred_at timestamptz, p_game_time_seconds integer, p_member_id uuid, p_message text) TO PUBLIC, anon, authenticated, service_role;
