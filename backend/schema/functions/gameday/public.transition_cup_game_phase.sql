-- ---------------------------------------------------------------------------------------------
-- Cup phases: moves a game from the expected status to the target status, stamps the phase
-- boundary and writes the phase entry into the protocol, all or nothing. A game that is no
-- longer in the expected status is refused, so a resent call changes nothing.
CREATE OR REPLACE FUNCTION public.transition_cup_game_phase(
  p_game_id uuid, p_expected_status text, p_target_status text, p_occurred_at timestamptz,
  p_event_code text, p_message text, p_member_id uuid DEFAULT NULL) RETURNS public.games
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_game public.games;
  v_at timestamptz := coalesce(p_occurred_at, now());
BEGIN
  SELECT * INTO v_game FROM public.games WHERE id = p_game_id FOR UPDATE;
  IF NOT FOUND OR NOT coalesce(quorvel.may('transitionCupGamePhase', NULL, p_game_id), false) THEN
    RAISE EXCEPTION 'permission denied for game %', p_game_id USING ERRCODE = '42501';
  END IF;
  IF NOT quorvel.is_own_member_for_game(p_game_id, p_member_id) THEN
    RAISE EXCEPTION 'member % is not the caller''s member', p_member_id USING ERRCODE = '42501';
  END IF;
  IF p_target_status IS NULL OR p_target_status NOT IN (
       'scheduled', 'preparation', 'first_half', 'halftime', 'second_half', 'regular_time_ended',
       'extra_time_first_half', 'extra_time_halftime', 'extra_time_second_half', 'extra_time_ended',
       'penalty_shootout', 'fulltime', 'gameday_finish') THEN
    RAISE EXCEPTION 'unknown game status %', p_target_status USING ERRCODE = '22023';
  END IF;
  IF v_game.status IS DISTINCT FROM p_expected_status THEN
    RAISE EXCEPTION 'game status mismatch: expected %, found %', p_expected_status, v_game.status
      USING ERRCODE = 'P0001', HINT = 'Reload the game and try again.';
  END IF;

  UPDATE public.games SET
    status = p_target_status,
    kickoff_at = CASE WHEN p_target_status = 'first_half' THEN v_at ELSE kickoff_at END,
    first_half_end_at = CASE WHEN p_target_status = 'halftime' THEN v_at ELSE first_half_end_at END,
    second_half_start_at = CASE WHEN p_target_status = 'second_half' THEN v_at ELSE second_half_start_at END,
    regular_time_end_at = CASE WHEN p_target_status = 'regular_time_ended' THEN v_at ELSE regular_time_end_at END,
    extra_time_first_half_start_at =
      CASE WHEN p_target_status = 'extra_time_first_half' THEN v_at ELSE extra_time_first_half_start_at END,
    extra_time_first_half_end_at =
      CASE WHEN p_target_status = 'extra_time_halftime' THEN v_at ELSE extra_time_first_half_end_at END,
    extra_time_second_half_start_at =
      CASE WHEN p_target_status = 'extra_time_second_half' THEN v_at ELSE extra_time_second_half_start_at END,
    extra_time_end_at = CASE WHEN p_target_status = 'extra_time_ended' THEN v_at ELSE extra_time_end_at END,
    penalty_shootout_start_at =
      CASE WHEN p_target_status = 'penalty_shootout' THEN v_at ELSE penalty_shootout_start_at END,
    penalty_shootout_end_at =
      CASE WHEN v_game.status = 'penalty_shootout' AND p_target_status <> 'penalty_shootout' THEN v_at
           ELSE penalty_shootout_end_at END,
    full_time_at = CASE WHEN p_target_status = 'fulltime' THEN v_at ELSE full_time_at END
  WHERE id = p_game_id
  RETURNING * INTO v_game;

  INSERT INTO public.game_logs (game_id, member_id, event_type, message, occurred_at, game_time_source,
                                is_time_marker, event_code, score_home, score_guest)
  VALUES (p_game_id, p_member_id, 'game_event', coalesce(p_message, ''), v_at, 'automatic', true, p_event_code,
          v_game.home_score, v_game.guest_score);
  RETURN v_game;
END
$$;

REVOKE ALL ON FUNCTION public.transition_cup_game_phase(p_game_id uuid, p_expected_status text, p_target_status text, p_occurred_at timestamptz, p_event_code text, p_message text, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.transition_cup_game_phase(p_game_id uuid, p_expected_status text, p_target_status text, p_occurred_at timestamptz, p_event_code text, p_message text, p_member_id uuid) TO authenticated, service_role;
