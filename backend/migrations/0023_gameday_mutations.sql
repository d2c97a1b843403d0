-- Guarded match-day changes that devices replay after working offline. Each applies completely or
-- not at all, refuses a change whose expected value (status, score, revision) no longer matches
-- with SQLSTATE 40001, and applies a mutation id once: a resent call returns the first answer.

CREATE OR REPLACE FUNCTION quorvel.gameday_time_control_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['gameday_settings', 'can_configure_gametime', 'can_start_gameday']
$$;
CREATE OR REPLACE FUNCTION quorvel.gameday_log_event_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['can_log_events', 'gameday_protocol_edit']
$$;

CREATE OR REPLACE FUNCTION quorvel.gameday_known_status(p_status text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_status IN ('scheduled', 'preparation', 'first_half', 'halftime', 'second_half', 'regular_time_ended',
                      'extra_time_first_half', 'extra_time_halftime', 'extra_time_second_half', 'extra_time_ended',
                      'penalty_shootout', 'fulltime', 'gameday_finish')
$$;

-- Whether a phase entry marks the match time (kick-offs and phase ends).
CREATE OR REPLACE FUNCTION quorvel.gameday_is_time_marker(p_event_code text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(p_event_code LIKE '%kickoff%' OR p_event_code IN ('halftime', 'regular_time_end',
                  'extra_time_halftime', 'extra_time_end', 'fulltime'), false)
$$;

-- The match minute in seconds of a moment, from the game's phase times: the first half counts
-- from kick-off, the second from 45:00. The devices recompute entries of source "automatic".
CREATE OR REPLACE FUNCTION quorvel.gameday_match_seconds(p_game public.games, p_at timestamptz) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN p_at IS NULL OR p_game.kickoff_at IS NULL OR p_at < p_game.kickoff_at THEN NULL
    WHEN p_game.second_half_start_at IS NOT NULL AND p_at >= p_game.second_half_start_at
      THEN 2700 + floor(extract(epoch FROM p_at - p_game.second_half_start_at))::integer
    WHEN p_game.first_half_end_at IS NOT NULL AND p_at >= p_game.first_half_end_at
      THEN floor(extract(epoch FROM p_game.first_half_end_at - p_game.kickoff_at))::integer
    ELSE floor(extract(epoch FROM p_at - p_game.kickoff_at))::integer
  END
$$;

CREATE OR REPLACE FUNCTION quorvel.gameday_lock_game(p_game_id uuid) RETURNS public.games
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_game public.games;
BEGIN
  SELECT * INTO v_game FROM public.games WHERE id = p_game_id AND sync_deleted_at IS NULL FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Game % not found', p_game_id USING ERRCODE = 'P0001';
  END IF;
  RETURN v_game;
END
$$;

CREATE OR REPLACE FUNCTION quorvel.gameday_insert_log(p_game_id uuid, p_member_id uuid, p_message text,
                                                      p_occurred_at timestamptz, p_game_time_seconds integer,
                                                      p_event_code text, p_is_time_marker boolean,
                                                      p_team_side text, p_score_home integer,
                                                      p_score_guest integer, p_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_log jsonb;
BEGIN
  INSERT INTO public.game_logs (id, game_id, member_id, event_type, message, created_at, occurred_at,
                                game_time_seconds, game_time_source, is_time_marker, event_code, team_side,
                                score_home, score_guest)
  VALUES (coalesce(p_id, gen_random_uuid()), p_game_id, p_member_id, 'game_event', coalesce(p_message, ''), now(),
          coalesce(p_occurred_at, now()), p_game_time_seconds, 'automatic', p_is_time_marker, p_event_code,
          p_team_side, p_score_home, p_score_guest)
  ON CONFLICT (id) DO NOTHING
  RETURNING to_jsonb(game_logs.*) INTO v_log;
  RETURN v_log;
END
$$;

-- Protocol entries leave the lists as archived tombstones, so the mirror sees them go. p_ids
-- NULL: every entry of the game (only the time markers when p_markers_only).
CREATE OR REPLACE FUNCTION quorvel.gameday_remove_logs(p_game_id uuid, p_ids uuid[], p_markers_only boolean)
RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = public, pg_temp AS $$
  UPDATE public.game_logs SET deleted_at = coalesce(deleted_at, now()), sync_deleted_at = now()
  WHERE game_id = p_game_id AND sync_deleted_at IS NULL
    AND (p_ids IS NULL OR id = ANY (p_ids)) AND (NOT p_markers_only OR is_time_marker)
$$;

REVOKE EXECUTE ON FUNCTION quorvel.gameday_remove_logs(uuid, uuid[], boolean), quorvel.gameday_lock_game(uuid),
  quorvel.gameday_insert_log(uuid, uuid, text, timestamptz, integer, text, boolean, text, integer, integer, uuid)
  FROM PUBLIC;

-- ---------------------------------------------------------------------------------------------
-- Phase change: the game moves from the status the device saw to the target status, the phase
-- time of the target is set, and the phase entry is written.
CREATE OR REPLACE FUNCTION public.apply_gameday_phase_mutation(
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
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_time_control_keys());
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

-- Goal or a goal taken back: the score the device saw must still stand.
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
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_gameday_goal_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_log_event_keys());
  v_actor := quorvel.gameday_actor(p_game_id, p_member_id);
  IF p_team_side IS NULL OR p_team_side NOT IN ('home', 'guest') THEN
    RAISE EXCEPTION 'Unknown team side %', p_team_side USING ERRCODE = 'P0001';
  END IF;
  IF p_delta IS NULL OR p_delta = 0 THEN
    RAISE EXCEPTION 'A goal change needs a delta' USING ERRCODE = 'P0001';
  END IF;
  v_game := quorvel.gameday_lock_game(p_game_id);
  IF v_game.home_score IS DISTINCT FROM p_expected_home OR v_game.guest_score IS DISTINCT FROM p_expected_guest THEN
    RAISE EXCEPTION 'Game score changed: expected %:%, found %:%', p_expected_home, p_expected_guest,
      v_game.home_score, v_game.guest_score USING ERRCODE = '40001';
  END IF;
  v_home := v_game.home_score + CASE WHEN p_team_side = 'home' THEN p_delta ELSE 0 END;
  v_guest := v_game.guest_score + CASE WHEN p_team_side = 'guest' THEN p_delta ELSE 0 END;
  IF v_home < 0 OR v_guest < 0 OR v_home > 99 OR v_guest > 99 THEN
    RAISE EXCEPTION 'Score outside plausible range' USING ERRCODE = 'P0001';
  END IF;
  UPDATE public.games SET home_score = v_home, guest_score = v_guest WHERE id = p_game_id RETURNING * INTO v_game;
  v_log := quorvel.gameday_insert_log(p_game_id, v_actor, p_message, p_occurred_at, p_game_time_seconds,
                                      CASE WHEN p_delta > 0 THEN 'goal' ELSE 'goal_removed' END, false, p_team_side,
                                      v_home, v_guest);
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game), 'log', v_log));
END
$$;

-- Penalty shoot-out score: the penalty score the device saw (none counts as 0) must still stand.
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
  IF p_target_home IS NULL OR p_target_guest IS NULL OR p_target_home < 0 OR p_target_guest < 0 THEN
    RAISE EXCEPTION 'Penalty scores cannot be negative' USING ERRCODE = 'P0001';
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

-- Score correction: the removed goal entries and the added ones must explain the change from the
-- expected to the target score, per side.
CREATE OR REPLACE FUNCTION public.apply_gameday_score_correction(
  p_mutation_id text, p_game_id uuid, p_expected_home integer, p_expected_guest integer, p_target_home integer,
  p_target_guest integer, p_remove_log_ids jsonb, p_additions jsonb, p_member_id uuid)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_game public.games;
  v_actor uuid;
  v_remove uuid[];
  v_removed_home integer;
  v_removed_guest integer;
  v_added_home integer;
  v_added_guest integer;
  v_item jsonb;
  v_at timestamptz;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_gameday_score_correction');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_log_event_keys());
  v_actor := quorvel.gameday_actor(p_game_id, p_member_id);
  IF p_target_home IS NULL OR p_target_guest IS NULL OR p_target_home NOT BETWEEN 0 AND 99
     OR p_target_guest NOT BETWEEN 0 AND 99 THEN
    RAISE EXCEPTION 'Score outside plausible range' USING ERRCODE = 'P0001';
  END IF;
  IF jsonb_typeof(coalesce(p_remove_log_ids, '[]'::jsonb)) <> 'array'
     OR jsonb_typeof(coalesce(p_additions, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_remove_log_ids and p_additions must be lists' USING ERRCODE = 'P0001';
  END IF;
  SELECT coalesce(array_agg(value::uuid), '{}') INTO v_remove
  FROM jsonb_array_elements_text(coalesce(p_remove_log_ids, '[]'::jsonb));
  v_game := quorvel.gameday_lock_game(p_game_id);
  IF v_game.home_score IS DISTINCT FROM p_expected_home OR v_game.guest_score IS DISTINCT FROM p_expected_guest THEN
    RAISE EXCEPTION 'Game score changed: expected %:%, found %:%', p_expected_home, p_expected_guest,
      v_game.home_score, v_game.guest_score USING ERRCODE = '40001';
  END IF;

  SELECT count(*) FILTER (WHERE team_side = 'home'), count(*) FILTER (WHERE team_side = 'guest')
  INTO v_removed_home, v_removed_guest
  FROM public.game_logs
  WHERE game_id = p_game_id AND id = ANY (v_remove) AND event_code = 'goal' AND deleted_at IS NULL
    AND sync_deleted_at IS NULL;
  SELECT count(*) FILTER (WHERE a ->> 'team_side' = 'home'), count(*) FILTER (WHERE a ->> 'team_side' = 'guest')
  INTO v_added_home, v_added_guest
  FROM jsonb_array_elements(coalesce(p_additions, '[]'::jsonb)) a;
  IF v_removed_home <> least(greatest(p_expected_home - p_target_home, 0), 99)
     OR v_removed_guest <> least(greatest(p_expected_guest - p_target_guest, 0), 99)
     OR v_added_home <> least(greatest(p_target_home - p_expected_home, 0), 99)
     OR v_added_guest <> least(greatest(p_target_guest - p_expected_guest, 0), 99) THEN
    RAISE EXCEPTION 'Score correction does not match goal changes' USING ERRCODE = 'P0001';
  END IF;

  PERFORM quorvel.gameday_remove_logs(p_game_id, v_remove, false);
  UPDATE public.games SET home_score = p_target_home, guest_score = p_target_guest
  WHERE id = p_game_id RETURNING * INTO v_game;
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_additions, '[]'::jsonb)) LOOP
    IF nullif(v_item ->> 'client_id', '') IS NULL THEN
      RAISE EXCEPTION 'Every added goal needs a client_id' USING ERRCODE = 'P0001';
    END IF;
    v_at := coalesce((v_item ->> 'occurred_at')::timestamptz, now());
    PERFORM quorvel.gameday_insert_log(p_game_id, v_actor, coalesce(nullif(v_item ->> 'message', ''),
                                       'Tor nachgetragen'), v_at, quorvel.gameday_match_seconds(v_game, v_at),
                                       'goal', false, v_item ->> 'team_side', NULL, NULL,
                                       (v_item ->> 'client_id')::uuid);
  END LOOP;
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game)));
END
$$;

-- Full reset: the game goes back to before its match day. Its log, tasks, chat and check-ins go;
-- its unit assignments stay.
CREATE OR REPLACE FUNCTION public.apply_full_game_reset_mutation(p_mutation_id text, p_game_id uuid)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_game public.games;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_full_game_reset_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_time_control_keys() || 'can_delete_gameday'::text);
  v_game := quorvel.gameday_lock_game(p_game_id);
  UPDATE public.games SET
    status = 'scheduled', kickoff_at = NULL, first_half_end_at = NULL, second_half_start_at = NULL,
    regular_time_end_at = NULL, full_time_at = NULL, extra_time_first_half_start_at = NULL,
    extra_time_first_half_end_at = NULL, extra_time_second_half_start_at = NULL, extra_time_end_at = NULL,
    penalty_shootout_start_at = NULL, penalty_shootout_end_at = NULL, home_score = 0, guest_score = 0,
    home_penalty_score = 0, guest_penalty_score = 0
  WHERE id = p_game_id RETURNING * INTO v_game;
  PERFORM quorvel.gameday_remove_logs(p_game_id, NULL, false);
  DELETE FROM public.game_todos WHERE game_id = p_game_id;
  DELETE FROM public.game_chat_read_status
  WHERE message_id IN (SELECT id FROM public.game_chat_messages WHERE game_id = p_game_id);
  DELETE FROM public.game_chat_messages WHERE game_id = p_game_id;
  UPDATE public.position_checkins
  SET checked_in = false, checked_in_at = NULL, checked_out_at = NULL, position_number = NULL
  WHERE game_id = p_game_id;
  DELETE FROM public.position_checkin_logs WHERE game_id = p_game_id;
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game)));
END
$$;

-- Time setup: status and the four phase times as the device set them, optionally 0:0, and the
-- game's time-marker entries replaced by the given ones. A revision of 0 means the device had
-- none; any other must be the game's current revision.
CREATE OR REPLACE FUNCTION public.apply_game_time_setup_mutation(
  p_mutation_id text, p_game_id uuid, p_expected_revision integer, p_status text, p_kickoff_at timestamptz,
  p_first_half_end_at timestamptz, p_second_half_start_at timestamptz, p_full_time_at timestamptz,
  p_reset_scores boolean, p_markers jsonb)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_game public.games;
  v_actor uuid;
  v_item jsonb;
  v_marker public.game_logs;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_game_time_setup_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_time_control_keys());
  v_actor := quorvel.gameday_actor(p_game_id, NULL);
  IF NOT quorvel.gameday_known_status(p_status) THEN
    RAISE EXCEPTION 'Unknown game status %', p_status USING ERRCODE = 'P0001';
  END IF;
  IF jsonb_typeof(coalesce(p_markers, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_markers must be a list' USING ERRCODE = 'P0001';
  END IF;
  v_game := quorvel.gameday_lock_game(p_game_id);
  IF coalesce(p_expected_revision, 0) <> 0 AND v_game.sync_revision <> p_expected_revision THEN
    RAISE EXCEPTION 'Game changed: revision % expected, % found', p_expected_revision, v_game.sync_revision
      USING ERRCODE = '40001';
  END IF;
  UPDATE public.games SET
    status = p_status, kickoff_at = p_kickoff_at, first_half_end_at = p_first_half_end_at,
    second_half_start_at = p_second_half_start_at, full_time_at = p_full_time_at,
    home_score = CASE WHEN p_reset_scores THEN 0 ELSE home_score END,
    guest_score = CASE WHEN p_reset_scores THEN 0 ELSE guest_score END
  WHERE id = p_game_id RETURNING * INTO v_game;

  PERFORM quorvel.gameday_remove_logs(p_game_id, NULL, true);
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_markers, '[]'::jsonb)) LOOP
    v_marker := jsonb_populate_record(NULL::public.game_logs, v_item);
    INSERT INTO public.game_logs (id, game_id, member_id, event_type, message, created_at, occurred_at,
                                  game_time_seconds, game_time_source, is_time_marker, event_code, team_side,
                                  score_home, score_guest)
    VALUES (coalesce(v_marker.id, gen_random_uuid()), p_game_id, coalesce(v_marker.member_id, v_actor),
            coalesce(v_marker.event_type, 'game_event'), coalesce(v_marker.message, ''),
            coalesce(v_marker.created_at, now()), coalesce(v_marker.occurred_at, now()), v_marker.game_time_seconds,
            coalesce(v_marker.game_time_source, 'automatic'), true, v_marker.event_code, v_marker.team_side,
            v_marker.score_home, v_marker.score_guest)
    ON CONFLICT (id) DO UPDATE SET
      occurred_at = EXCLUDED.occurred_at, game_time_seconds = EXCLUDED.game_time_seconds,
      game_time_source = EXCLUDED.game_time_source, is_time_marker = true, event_code = EXCLUDED.event_code,
      message = EXCLUDED.message, deleted_at = NULL, sync_deleted_at = NULL
    WHERE public.game_logs.game_id = p_game_id;
  END LOOP;
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game)));
END
$$;

-- Moves a structured event (a phase entry) to a new time, and the phase time it anchors with it;
-- the phases must stay in order. Answers the moved entry.
CREATE OR REPLACE FUNCTION public.update_structured_event_time(p_log_id uuid, p_occurred_at timestamptz)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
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
  SELECT * INTO v_log FROM public.game_logs WHERE id = p_log_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Log entry % not found', p_log_id USING ERRCODE = 'P0001';
  END IF;
  PERFORM quorvel.gameday_require_permission(v_log.game_id, quorvel.gameday_time_control_keys()
                                             || ARRAY['can_edit_protocol', 'gameday_protocol_edit']);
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

REVOKE EXECUTE ON FUNCTION public.apply_full_game_reset_mutation(text, uuid) FROM anon;
