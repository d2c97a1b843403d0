-- ---------------------------------------------------------------------------------------------
-- Phase change: the game moves from the status the device saw to the target status, the phase
-- time of the target is set, and the phase entry is written.
CREATE OR REPLACE FUNCTION quorvel.gameday_phase_step(
  p_mutation_id text, p_game_id uuid, p_expected_status text, p_target_status text, p_occurred_at timestamptz,
  p_game_time_seconds integer, p_member_id uuid, p_event_code text, p_message text)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_game public.games;
  v_actor uuid;
  v_at timestamptz := coalesce(p_occurred_at, now());
  v_t text := p_target_status;
  v_log jsonb;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_gameday_phase_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.require_may('applyPhaseMutation', p_game_id);
  v_actor := quorvel.gameday_actor(p_game_id, p_member_id);
  IF NOT quorvel.gameday_known_status(v_t) THEN
    RAISE EXCEPTION 'Unknown game status %', v_t USING ERRCODE = 'P0001';
  END IF;
  v_game := quorvel.gameday_lock_game(p_game_id);
  IF v_game.status IS DISTINCT FROM p_expected_status THEN
    RAISE EXCEPTION 'Game status changed: expected %, found %', p_expected_status, v_game.status
      USING ERRCODE = '40001';
  END IF;

  UPDATE public.games SET
    status = v_t,
    kickoff_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'first_half' THEN v_at ELSE kickoff_at END,
    first_half_end_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'halftime' THEN v_at
                             ELSE first_half_end_at END,
    second_half_start_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'second_half' THEN v_at
                                ELSE second_half_start_at END,
    regular_time_end_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'regular_time_ended' THEN v_at
                               ELSE regular_time_end_at END,
    extra_time_first_half_start_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'extra_time_first_half'
                                          THEN v_at ELSE extra_time_first_half_start_at END,
    extra_time_first_half_end_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'extra_time_halftime' THEN v_at
                                        ELSE extra_time_first_half_end_at END,
    extra_time_second_half_start_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'extra_time_second_half'
                                           THEN v_at ELSE extra_time_second_half_start_at END,
    extra_time_end_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'extra_time_ended' THEN v_at
                             ELSE extra_time_end_at END,
    penalty_shootout_start_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'penalty_shootout' THEN v_at
                                     ELSE penalty_shootout_start_at END,
    penalty_shootout_end_at = CASE WHEN v_t = 'scheduled' THEN NULL
                                   WHEN v_t = 'fulltime' AND v_game.status = 'penalty_shootout' THEN v_at
                                   ELSE penalty_shootout_end_at END,
    full_time_at = CASE WHEN v_t = 'scheduled' THEN NULL WHEN v_t = 'fulltime' THEN v_at ELSE full_time_at END
  WHERE id = p_game_id
  RETURNING * INTO v_game;

  v_log := quorvel.gameday_insert_log(p_game_id, v_actor, p_message, v_at, p_game_time_seconds, p_event_code,
                                      quorvel.gameday_is_time_marker(p_event_code), NULL, v_game.home_score,
                                      v_game.guest_score);
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game), 'log', v_log));
END
$$;

REVOKE ALL ON FUNCTION quorvel.gameday_phase_step(p_mutation_id text, p_game_id uuid, p_expected_status text, p_target_status text, p_occurred_at timestamptz, p_game_time_seconds integer, p_member_id uuid, p_event_code text, p_message text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.gameday_phase_step(p_mutation_id text, p_game_id uuid, p_expected_status text, p_target_status text, p_occurred_at timestamptz, p_game_time_seconds integer, p_member_id uuid, p_event_code text, p_message text) TO service_role;
