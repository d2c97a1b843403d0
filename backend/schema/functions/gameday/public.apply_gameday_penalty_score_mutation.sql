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
  v_home integer;
  v_guest integer;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_gameday_penalty_score_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.require_may('updatePenaltyScore', p_game_id);
  PERFORM quorvel.gameday_actor(p_game_id, p_member_id);
  IF p_target_home IS NULL OR p_target_guest IS NULL OR p_target_home < 0 OR p_target_guest < 0 THEN
    RAISE EXCEPTION 'Penalty scores cannot be negative' USING ERRCODE = 'P0001';
  END IF;
  IF p_target_home > 99 OR p_target_guest > 99 OR coalesce(p_expected_home, 0) NOT BETWEEN 0 AND 99
     OR coalesce(p_expected_guest, 0) NOT BETWEEN 0 AND 99 THEN
    RAISE EXCEPTION 'Score outside plausible range' USING ERRCODE = 'P0001';
  END IF;
  IF p_team_side IS NOT NULL AND p_team_side NOT IN ('home', 'guest') THEN
    RAISE EXCEPTION 'Unknown team side %', p_team_side USING ERRCODE = 'P0001';
  END IF;
  v_game := quorvel.gameday_lock_game(p_game_id);
  v_home := coalesce(v_game.home_penalty_score, 0) + p_target_home - coalesce(p_expected_home, 0);
  v_guest := coalesce(v_game.guest_penalty_score, 0) + p_target_guest - coalesce(p_expected_guest, 0);
  IF v_home < 0 OR v_guest < 0 OR v_home > 99 OR v_guest > 99 THEN
    RAISE EXCEPTION 'Score outside plausible range' USING ERRCODE = 'P0001';
  END IF;
  UPDATE public.games SET home_penalty_score = v_home, guest_penalty_score = v_guest
  WHERE id = p_game_id RETURNING * INTO v_game;
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game)));
END
$$;

REVOKE ALL ON FUNCTION public.apply_gameday_penalty_score_mutation(p_mutation_id text, p_game_id uuid, p_expected_home integer, p_expected_guest integer, p_target_home integer, p_target_guest integer, p_team_side text, p_occurred_at timestamptz, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_gameday_penalty_score_mutation(p_mutation_id text, p_game_id uuid, p_expected_home integer, p_expected_guest integer, p_target_home integer, p_target_guest integer, p_team_side text, p_occurred_at timestamptz, p_member_id uuid) TO PUBLIC, anon, authenticated, service_role;
