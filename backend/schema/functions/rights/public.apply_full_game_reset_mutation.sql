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
  PERFORM quorvel.require_may('fullGameReset', p_game_id);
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

REVOKE ALL ON FUNCTION public.apply_full_game_reset_mutation(p_mutation_id text, p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_full_game_reset_mutation(p_mutation_id text, p_game_id uuid) TO PUBLIC, authenticated, service_role;
