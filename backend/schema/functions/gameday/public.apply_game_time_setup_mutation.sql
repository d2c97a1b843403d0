-- A time set up from standard durations has no extra time or shoot-out behind it: the later-phase
-- stamps go, and with the scores the penalty scores, so a cup game set back runs a plain clock.
CREATE OR REPLACE FUNCTION public.apply_game_time_setup_mutation(
  p_mutation_id text, p_game_id uuid, p_expected_revision integer, p_status text, p_kickoff_at timestamptz,
  p_first_half_end_at timestamptz, p_second_half_start_at timestamptz, p_full_time_at timestamptz,
  p_reset_scores boolean, p_markers jsonb)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_before public.games;
  v_game public.games;
  v_actor uuid;
  v_item jsonb;
  v_marker public.game_logs;
  v_existing public.game_logs;
  v_kept text[] := ARRAY[]::text[];
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_game_time_setup_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.require_may('setGameTimeSetup', p_game_id);
  v_actor := quorvel.gameday_actor(p_game_id, NULL);
  IF NOT quorvel.gameday_known_status(p_status) THEN
    RAISE EXCEPTION 'Unknown game status %', p_status USING ERRCODE = 'P0001';
  END IF;
  IF jsonb_typeof(coalesce(p_markers, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_markers must be a list' USING ERRCODE = 'P0001';
  END IF;
  IF jsonb_array_length(coalesce(p_markers, '[]'::jsonb)) > 16 THEN
    RAISE EXCEPTION 'Too many time markers' USING ERRCODE = 'P0001';
  END IF;
  v_before := quorvel.gameday_lock_game(p_game_id);
  IF coalesce(p_expected_revision, 0) <> 0 AND v_before.sync_revision <> p_expected_revision THEN
    RAISE EXCEPTION 'Game changed: revision % expected, % found', p_expected_revision, v_before.sync_revision
      USING ERRCODE = '40001';
  END IF;
  -- Every listed id is checked before anything changes, so a refusal leaves the game as it was.
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_markers, '[]'::jsonb)) LOOP
    IF jsonb_typeof(v_item) <> 'object' THEN
      RAISE EXCEPTION 'A time marker must be an object' USING ERRCODE = 'P0001';
    END IF;
    v_marker := jsonb_populate_record(NULL::public.game_logs, v_item);
    IF NOT quorvel.gameday_is_time_marker(v_marker.event_code) THEN
      RAISE EXCEPTION 'Event code % is no time marker', v_marker.event_code USING ERRCODE = 'P0001';
    END IF;
    IF v_marker.id IS NOT NULL THEN
      SELECT * INTO v_existing FROM public.game_logs WHERE id = v_marker.id;
      IF FOUND AND (v_existing.game_id IS DISTINCT FROM p_game_id OR NOT coalesce(v_existing.is_time_marker, false))
      THEN
        RAISE EXCEPTION 'Entry % is no time marker of this game', v_marker.id USING ERRCODE = 'P0001';
      END IF;
    END IF;
  END LOOP;

  UPDATE public.games SET
    status = p_status, kickoff_at = p_kickoff_at, first_half_end_at = p_first_half_end_at,
    second_half_start_at = p_second_half_start_at, full_time_at = p_full_time_at,
    home_score = CASE WHEN p_reset_scores THEN 0 ELSE home_score END,
    guest_score = CASE WHEN p_reset_scores THEN 0 ELSE guest_score END,
    home_penalty_score = CASE WHEN p_reset_scores THEN 0 ELSE home_penalty_score END,
    guest_penalty_score = CASE WHEN p_reset_scores THEN 0 ELSE guest_penalty_score END,
    regular_time_end_at = NULL, extra_time_first_half_start_at = NULL, extra_time_first_half_end_at = NULL,
    extra_time_second_half_start_at = NULL, extra_time_end_at = NULL, penalty_shootout_start_at = NULL,
    penalty_shootout_end_at = NULL
  WHERE id = p_game_id RETURNING * INTO v_game;

  IF v_game.kickoff_at IS NOT NULL AND v_game.kickoff_at = v_before.kickoff_at THEN
    v_kept := array_append(v_kept, 'kickoff_at');
  END IF;
  IF v_game.first_half_end_at IS NOT NULL AND v_game.first_half_end_at = v_before.first_half_end_at THEN
    v_kept := array_append(v_kept, 'first_half_end_at');
  END IF;
  IF v_game.second_half_start_at IS NOT NULL AND v_game.second_half_start_at = v_before.second_half_start_at THEN
    v_kept := array_append(v_kept, 'second_half_start_at');
  END IF;
  IF v_game.full_time_at IS NOT NULL AND v_game.full_time_at = v_before.full_time_at THEN
    v_kept := array_append(v_kept, 'full_time_at');
  END IF;
  UPDATE public.game_logs SET deleted_at = coalesce(deleted_at, now()), sync_deleted_at = now()
  WHERE game_id = p_game_id AND sync_deleted_at IS NULL AND is_time_marker
    AND coalesce(quorvel.time_marker_boundary(event_code) <> ALL (v_kept), true);

  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_markers, '[]'::jsonb)) LOOP
    v_marker := jsonb_populate_record(NULL::public.game_logs, v_item);
    -- A boundary that kept its marker gets no second one.
    IF quorvel.time_marker_boundary(v_marker.event_code) = ANY (v_kept) AND EXISTS (
         SELECT 1 FROM public.game_logs
         WHERE game_id = p_game_id AND sync_deleted_at IS NULL AND is_time_marker
           AND event_code = v_marker.event_code AND id IS DISTINCT FROM v_marker.id) THEN
      CONTINUE;
    END IF;
    INSERT INTO public.game_logs (id, game_id, member_id, event_type, message, created_at, occurred_at,
                                  game_time_seconds, game_time_source, is_time_marker, event_code, team_side,
                                  score_home, score_guest)
    VALUES (coalesce(v_marker.id, gen_random_uuid()), p_game_id,
            CASE WHEN auth.role() = 'service_role' THEN coalesce(v_marker.member_id, v_actor) ELSE v_actor END,
            coalesce(v_marker.event_type, 'game_event'), coalesce(v_marker.message, ''),
            coalesce(v_marker.created_at, now()), coalesce(v_marker.occurred_at, now()), v_marker.game_time_seconds,
            coalesce(v_marker.game_time_source, 'automatic'), true, v_marker.event_code, NULL,
            v_marker.score_home, v_marker.score_guest)
    ON CONFLICT (id) DO UPDATE SET
      occurred_at = EXCLUDED.occurred_at, game_time_seconds = EXCLUDED.game_time_seconds,
      game_time_source = EXCLUDED.game_time_source, is_time_marker = true, event_code = EXCLUDED.event_code,
      message = EXCLUDED.message, deleted_at = NULL, sync_deleted_at = NULL
    WHERE public.game_logs.game_id = p_game_id AND public.game_logs.is_time_marker;
  END LOOP;
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game)));
END
$$;

REVOKE ALL ON FUNCTION public.apply_game_time_setup_mutation(p_mutation_id text, p_game_id uuid, p_expected_revision integer, p_status text, p_kickoff_at timestamptz, p_first_half_end_at timestamptz, p_second_half_start_at timestamptz, p_full_time_at timestamptz, p_reset_scores boolean, p_markers jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_game_time_setup_mutation(p_mutation_id text, p_game_id uuid, p_expected_revision integer, p_status text, p_kickoff_at timestamptz, p_first_half_end_at timestamptz, p_second_half_start_at timestamptz, p_full_time_at timestamptz, p_reset_scores boolean, p_markers jsonb) TO PUBLIC, anon, authenticated, service_role;
