-- One queued check-in or check-out of a position: applied at most once per mutation id, refused
-- with 40001 when the check-in row moved past the revision the device saw. The device knows a row's
-- version only as its sync_revision (its copy is the synced row), so that is the column compared:
-- the row's own counter stays behind it for rows written elsewhere (the seed, a game reset).
-- The acting member is the caller's member in the game's club, never the parameter.
CREATE OR REPLACE FUNCTION public.apply_position_checkin_mutation(p_mutation_id text, p_game_id uuid, p_position_id uuid, p_checkin_id uuid, p_log_id uuid, p_checked_in boolean, p_occurred_at timestamp with time zone, p_expected_revision integer DEFAULT 0, p_actor_member_id uuid DEFAULT NULL::uuid, p_position_number text DEFAULT NULL::text, p_source text DEFAULT NULL::text)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
DECLARE
  v_done jsonb;
  v_org uuid;
  v_actor uuid;
  v_row public.position_checkins;
  v_log public.position_checkin_logs;
  v_number integer := nullif(btrim(coalesce(p_position_number, '')), '')::integer;
  v_result jsonb;
BEGIN
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id;
  IF v_org IS NULL OR NOT quorvel.may('togglePositionCheckin', NULL, p_game_id) THEN
    RAISE EXCEPTION 'permission denied for position check-in' USING ERRCODE = '42501';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.stadium_locations WHERE id = p_position_id AND organization_id = v_org
                   AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'position % does not belong to the game''s club', p_position_id USING ERRCODE = 'P0001';
  END IF;
  v_done := quorvel.claim_own_mutation(p_mutation_id, 'apply_position_checkin_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  v_actor := coalesce(quorvel.current_member_id(v_org),
                     (SELECT k.member_id FROM quorvel.my_guest_game_keys() k WHERE k.game_id = p_game_id
                      ORDER BY k.member_id LIMIT 1));

  SELECT * INTO v_row FROM public.position_checkins WHERE id = p_checkin_id FOR UPDATE;
  IF FOUND THEN
    IF v_row.game_id <> p_game_id OR v_row.position_id <> p_position_id THEN
      RAISE EXCEPTION 'check-in % belongs to another game or position', p_checkin_id USING ERRCODE = 'P0001';
    END IF;
    IF coalesce(p_expected_revision, 0) > 0 AND v_row.sync_revision <> p_expected_revision THEN
      RAISE EXCEPTION 'check-in revision conflict: expected %, found %', p_expected_revision, v_row.sync_revision
        USING ERRCODE = '40001';
    END IF;
    UPDATE public.position_checkins SET
      checked_in = p_checked_in,
      checked_in_at = CASE WHEN p_checked_in THEN p_occurred_at ELSE checked_in_at END,
      checked_out_at = CASE WHEN p_checked_in THEN NULL ELSE p_occurred_at END,
      position_number = coalesce(v_number, position_number),
      revision = revision + 1,
      sync_deleted_at = NULL
    WHERE id = p_checkin_id RETURNING * INTO v_row;
  ELSE
    INSERT INTO public.position_checkins (id, game_id, position_id, checked_in, checked_in_at, checked_out_at,
                                          position_number, revision)
    VALUES (p_checkin_id, p_game_id, p_position_id, p_checked_in,
            CASE WHEN p_checked_in THEN p_occurred_at END, CASE WHEN p_checked_in THEN NULL ELSE p_occurred_at END,
            v_number, 1)
    RETURNING * INTO v_row;
  END IF;

  INSERT INTO public.position_checkin_logs (id, game_id, position_id, checked_in, event_type, occurred_at, source,
                                            actor_member_id, position_number)
  VALUES (p_log_id, p_game_id, p_position_id, p_checked_in,
          CASE WHEN p_checked_in THEN 'check_in' ELSE 'check_out' END, p_occurred_at, p_source, v_actor, v_number)
  RETURNING * INTO v_log;

  v_result := jsonb_build_object('checkin', to_jsonb(v_row), 'log', to_jsonb(v_log));
  PERFORM quorvel.record_mutation_result(p_mutation_id, v_result);
  RETURN v_result;
END
$$;

REVOKE ALL ON FUNCTION public.apply_position_checkin_mutation(p_mutation_id text, p_game_id uuid, p_position_id uuid, p_checkin_id uuid, p_log_id uuid, p_checked_in boolean, p_occurred_at timestamp with time zone, p_expected_revision integer, p_actor_member_id uuid, p_position_number text, p_source text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_position_checkin_mutation(p_mutation_id text, p_game_id uuid, p_position_id uuid, p_checkin_id uuid, p_log_id uuid, p_checked_in boolean, p_occurred_at timestamp with time zone, p_expected_revision integer, p_actor_member_id uuid, p_position_number text, p_source text) TO authenticated, service_role;
