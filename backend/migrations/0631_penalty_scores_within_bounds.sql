-- A penalty score is bounded like a goal score: an out-of-range target is refused before anything
-- is locked or written, with the refusal the client keeps as final.
CREATE OR REPLACE FUNCTION public.apply_gameday_penalty_score_mutation(
  p_mutation_id text, p_game_id uuid, p_expected_home integer, p_expected_guest integer, p_target_home integer,
  p_target_guest integer, p_team_side text, p_occurred_at timestamptz, p_member_id uuid)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_game public.games;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_gameday_penalty_score_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_log_event_keys());
  PERFORM quorvel.gameday_actor(p_game_id, p_member_id);
  IF p_target_home IS NULL OR p_target_guest IS NULL OR p_target_home NOT BETWEEN 0 AND 99
     OR p_target_guest NOT BETWEEN 0 AND 99 THEN
    RAISE EXCEPTION 'Penalty score outside plausible range' USING ERRCODE = 'P0001';
  END IF;
  IF p_team_side IS NOT NULL AND p_team_side NOT IN ('home', 'guest') THEN
    RAISE EXCEPTION 'Unknown team side %', p_team_side USING ERRCODE = 'P0001';
  END IF;
  v_game := quorvel.gameday_lock_game(p_game_id);
  IF coalesce(v_game.home_penalty_score, 0) <> coalesce(p_expected_home, 0)
     OR coalesce(v_game.guest_penalty_score, 0) <> coalesce(p_expected_guest, 0) THEN
    RAISE EXCEPTION 'Penalty score changed: expected %:%, found %:%', p_expected_home, p_expected_guest,
      coalesce(v_game.home_penalty_score, 0), coalesce(v_game.guest_penalty_score, 0) USING ERRCODE = '40001';
  END IF;
  UPDATE public.games SET home_penalty_score = p_target_home, guest_penalty_score = p_target_guest
  WHERE id = p_game_id RETURNING * INTO v_game;
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game)));
END
$$;
