-- Moves a structured event (a phase entry) to a new time, and the phase time it anchors with it;
-- the phases must stay in order. Answers the moved entry.
CREATE OR REPLACE FUNCTION public.update_structured_event_time(p_log_id uuid, p_occurred_at timestamp with time zone)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
DECLARE
  v_log public.game_logs;
  v_game public.games;
  v_code text;
  v_previous timestamptz;
  v_phase timestamptz;
  v_result jsonb;
BEGIN
  IF p_occurred_at IS NULL THEN
    RAISE EXCEPTION 'p_occurred_at is required' USING ERRCODE = 'P0001';
  END IF;
  SELECT * INTO v_log FROM public.game_logs WHERE id = p_log_id AND sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Log entry % not found', p_log_id USING ERRCODE = 'P0001';
  END IF;
  PERFORM quorvel.require_may('updateStructuredEventTime', v_log.game_id);
  v_code := nullif(v_log.event_code, '');
  IF v_code IS NULL THEN
    RAISE EXCEPTION 'Log entry is not a structured event' USING ERRCODE = 'P0001';
  END IF;
  IF v_code NOT IN ('gameday_started', 'kickoff', 'kickoff_first_half', 'first_half_end', 'halftime',
                    'second_half_start', 'kickoff_second_half', 'regular_time_end', 'extra_time_first_half_kickoff',
                    'extra_time_halftime', 'extra_time_second_half_kickoff', 'extra_time_end',
                    'penalty_shootout_start', 'penalty_shootout_end', 'fulltime') THEN
    RAISE EXCEPTION 'Unsupported structured event: %', v_code USING ERRCODE = 'P0001';
  END IF;
  v_game := quorvel.gameday_lock_game(v_log.game_id);
  UPDATE public.games SET
    kickoff_at = CASE WHEN v_code IN ('kickoff', 'kickoff_first_half') THEN p_occurred_at ELSE kickoff_at END,
    first_half_end_at = CASE WHEN v_code IN ('first_half_end', 'halftime') THEN p_occurred_at
                             ELSE first_half_end_at END,
    second_half_start_at = CASE WHEN v_code IN ('second_half_start', 'kickoff_second_half') THEN p_occurred_at
                                ELSE second_half_start_at END,
    regular_time_end_at = CASE WHEN v_code = 'regular_time_end' THEN p_occurred_at ELSE regular_time_end_at END,
    extra_time_first_half_start_at = CASE WHEN v_code = 'extra_time_first_half_kickoff' THEN p_occurred_at
                                          ELSE extra_time_first_half_start_at END,
    extra_time_first_half_end_at = CASE WHEN v_code = 'extra_time_halftime' THEN p_occurred_at
                                        ELSE extra_time_first_half_end_at END,
    extra_time_second_half_start_at = CASE WHEN v_code = 'extra_time_second_half_kickoff' THEN p_occurred_at
                                           ELSE extra_time_second_half_start_at END,
    extra_time_end_at = CASE WHEN v_code = 'extra_time_end' THEN p_occurred_at ELSE extra_time_end_at END,
    penalty_shootout_start_at = CASE WHEN v_code = 'penalty_shootout_start' THEN p_occurred_at
                                     ELSE penalty_shootout_start_at END,
    penalty_shootout_end_at = CASE WHEN v_code = 'penalty_shootout_end' THEN p_occurred_at
                                   ELSE penalty_shootout_end_at END,
    full_time_at = CASE WHEN v_code IN ('penalty_shootout_end', 'fulltime') THEN p_occurred_at ELSE full_time_at END
  WHERE id = v_game.id AND v_code <> 'gameday_started'
  RETURNING * INTO v_game;
  IF v_code = 'gameday_started' THEN
    SELECT * INTO v_game FROM public.games WHERE id = v_log.game_id;
  END IF;
  FOREACH v_phase IN ARRAY ARRAY[v_game.kickoff_at, v_game.first_half_end_at, v_game.second_half_start_at,
                                 v_game.regular_time_end_at, v_game.extra_time_first_half_start_at,
                                 v_game.extra_time_first_half_end_at, v_game.extra_time_second_half_start_at,
                                 v_game.extra_time_end_at] LOOP
    CONTINUE WHEN v_phase IS NULL;
    IF v_previous IS NOT NULL AND v_phase < v_previous THEN
      RAISE EXCEPTION 'Invalid game phase time order' USING ERRCODE = 'P0001';
    END IF;
    v_previous := v_phase;
  END LOOP;
  UPDATE public.game_logs SET occurred_at = p_occurred_at,
    game_time_seconds = CASE WHEN game_time_source = 'automatic' THEN quorvel.gameday_match_seconds(v_game, p_occurred_at)
                             ELSE game_time_seconds END
  WHERE id = p_log_id
  RETURNING to_jsonb(game_logs.*) INTO v_result;
  UPDATE public.game_logs SET game_time_seconds = quorvel.gameday_match_seconds(v_game, occurred_at)
  WHERE game_id = v_game.id AND id <> p_log_id AND game_time_source = 'automatic';
  RETURN v_result;
END
$$;

REVOKE ALL ON FUNCTION public.update_structured_event_time(p_log_id uuid, p_occurred_at timestamp with time zone) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.update_structured_event_time(p_log_id uuid, p_occurred_at timestamp with time zone) TO PUBLIC, anon, authenticated, service_role;
