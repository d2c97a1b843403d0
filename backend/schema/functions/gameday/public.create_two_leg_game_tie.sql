-- Creates the tie and both legs. A client request id that was seen before returns the tie it
-- created, with its games as they are now, and creates nothing.
CREATE OR REPLACE FUNCTION public.create_two_leg_game_tie(p_organization_id uuid, p_season_id uuid,
                                                          p_competition_id uuid, p_first jsonb, p_second jsonb,
                                                          p_client_request_id text)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_existing public.game_ties;
  v_competition public.competitions;
  v_mode text;
  v_tie_id uuid := gen_random_uuid();
  v_first public.games;
  v_second public.games;
BEGIN
  IF p_client_request_id IS NULL OR btrim(p_client_request_id) = '' THEN
    RAISE EXCEPTION 'A client request id is required' USING ERRCODE = 'P0001';
  END IF;
  IF NOT coalesce(quorvel.may('createTwoLegGameTie', p_organization_id, NULL), false) THEN
    RAISE EXCEPTION 'Permission denied for organisation %', p_organization_id USING ERRCODE = '42501';
  END IF;
  -- One creation per request id, also for two calls at the same moment.
  PERFORM pg_advisory_xact_lock(hashtext('create_two_leg_game_tie:' || p_client_request_id));
  SELECT * INTO v_existing FROM public.game_ties WHERE client_request_id = p_client_request_id;
  IF FOUND THEN
    IF v_existing.organization_id <> p_organization_id THEN
      RAISE EXCEPTION 'The request id % belongs to another organisation', p_client_request_id USING ERRCODE = '42501';
    END IF;
    RETURN quorvel.tie_result(v_existing.id);
  END IF;

  IF NOT EXISTS (SELECT 1 FROM public.game_seasons WHERE id = p_season_id AND organization_id = p_organization_id
                   AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'Unknown season %', p_season_id USING ERRCODE = 'P0001';
  END IF;
  SELECT * INTO v_competition FROM public.competitions
  WHERE id = p_competition_id AND organization_id = p_organization_id AND sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Unknown competition %', p_competition_id USING ERRCODE = 'P0001';
  END IF;
  IF v_competition.competition_type <> 'cup' THEN
    RAISE EXCEPTION 'Competition % is not a cup', p_competition_id USING ERRCODE = 'P0001';
  END IF;
  v_mode := coalesce(v_competition.tie_break_mode, 'extra_time_then_penalties');

  INSERT INTO public.game_ties (id, organization_id, season_id, competition_id, tie_break_mode, away_goals_rule,
                                client_request_id)
  VALUES (v_tie_id, p_organization_id, p_season_id, p_competition_id, v_mode, v_competition.away_goals_rule,
          p_client_request_id);
  v_first := quorvel.insert_tie_leg(p_first, gen_random_uuid(), p_organization_id, p_season_id, p_competition_id,
                                    v_tie_id, 1, v_mode, v_competition.away_goals_rule);
  v_second := quorvel.insert_tie_leg(p_second, gen_random_uuid(), p_organization_id, p_season_id, p_competition_id,
                                     v_tie_id, 2, v_mode, v_competition.away_goals_rule);
  UPDATE public.game_ties SET first_leg_id = v_first.id, second_leg_id = v_second.id WHERE id = v_tie_id;
  RETURN quorvel.tie_result(v_tie_id);
END
$$;

REVOKE ALL ON FUNCTION public.create_two_leg_game_tie(p_organization_id uuid, p_season_id uuid, p_competition_id uuid, p_first jsonb, p_second jsonb, p_client_request_id text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.create_two_leg_game_tie(p_organization_id uuid, p_season_id uuid, p_competition_id uuid, p_first jsonb, p_second jsonb, p_client_request_id text) TO PUBLIC, anon, authenticated, service_role;
