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
  PERFORM quorvel.require_may('applyScoreCorrection', p_game_id);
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

REVOKE ALL ON FUNCTION public.apply_gameday_score_correction(p_mutation_id text, p_game_id uuid, p_expected_home integer, p_expected_guest integer, p_target_home integer, p_target_guest integer, p_remove_log_ids jsonb, p_additions jsonb, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_gameday_score_correction(p_mutation_id text, p_game_id uuid, p_expected_home integer, p_expected_guest integer, p_target_home integer, p_target_guest integer, p_remove_log_ids jsonb, p_additions jsonb, p_member_id uuid) TO PUBLIC, anon, authenticated, service_role;
