CREATE OR REPLACE FUNCTION public.apply_gameday_phase_mutation(
  p_mutation_id text, p_game_id uuid, p_expected_status text, p_target_status text, p_occurred_at timestamptz,
  p_game_time_seconds integer, p_member_id uuid, p_event_code text, p_message text)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_game public.games;
BEGIN
  SELECT * INTO v_game FROM public.games WHERE id = p_game_id AND sync_deleted_at IS NULL FOR UPDATE;
  IF NOT FOUND OR v_game.status IS NOT DISTINCT FROM p_expected_status OR v_game.status IS DISTINCT FROM p_target_status
  THEN
    RETURN quorvel.gameday_phase_step(p_mutation_id, p_game_id, p_expected_status, p_target_status, p_occurred_at,
                                      p_game_time_seconds, p_member_id, p_event_code, p_message);
  END IF;
  -- The game stands where this step leads: made on another device, or this step's own resend.
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_gameday_phase_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.require_may('applyPhaseMutation', p_game_id);
  PERFORM quorvel.gameday_actor(p_game_id, p_member_id);
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game), 'log', NULL,
                                                                  'already_done', true));
END
$$;

REVOKE ALL ON FUNCTION public.apply_gameday_phase_mutation(p_mutation_id text, p_game_id uuid, p_expected_status text, p_target_status text, p_occurred_at timestamptz, p_game_time_seconds integer, p_member_id uuid, p_event_code text, p_message text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_gameday_phase_mutation(p_mutation_id text, p_game_id uuid, p_expected_status text, p_target_status text, p_occurred_at timestamptz, p_game_time_seconds integer, p_member_id uuid, p_event_code text, p_message text) TO PUBLIC, anon, authenticated, service_role;
