-- Two-leg cup ties: one row naming both games, created together with the two games in one
-- transaction, once per client request id.

CREATE TABLE public.game_ties (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  season_id uuid NOT NULL REFERENCES public.game_seasons (id) ON DELETE CASCADE,
  competition_id uuid NOT NULL REFERENCES public.competitions (id) ON DELETE CASCADE,
  first_leg_id uuid REFERENCES public.games (id) ON DELETE SET NULL,
  second_leg_id uuid REFERENCES public.games (id) ON DELETE SET NULL,
  tie_break_mode text NOT NULL DEFAULT 'extra_time_then_penalties'
    CHECK (tie_break_mode IN ('extra_time_then_penalties', 'direct_penalties')),
  away_goals_rule boolean NOT NULL DEFAULT false,
  client_request_id text UNIQUE,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.game_ties');
CREATE INDEX game_ties_organization_idx ON public.game_ties (organization_id);

ALTER TABLE public.game_ties ENABLE ROW LEVEL SECURITY;
-- Created only through create_two_leg_game_tie.
CREATE POLICY game_ties_read ON public.game_ties FOR SELECT USING (quorvel.is_org_member(organization_id));

-- The game columns a leg may set; everything else (ids, organisation, season, competition, tie,
-- status, scores, phase times) is decided here.
CREATE OR REPLACE FUNCTION quorvel.insert_tie_leg(p_leg jsonb, p_id uuid, p_organization_id uuid, p_season_id uuid,
                                                  p_competition_id uuid, p_tie_id uuid, p_leg_number integer,
                                                  p_tie_break_mode text, p_away_goals_rule boolean)
RETURNS public.games
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_leg public.games;
  v_game public.games;
BEGIN
  IF jsonb_typeof(p_leg) IS DISTINCT FROM 'object' THEN
    RAISE EXCEPTION 'Leg % must be a map of game columns', p_leg_number USING ERRCODE = 'P0001';
  END IF;
  v_leg := jsonb_populate_record(NULL::public.games, p_leg);
  IF v_leg.radio_partner_layout_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.radio_partner_layouts
       WHERE id = v_leg.radio_partner_layout_id AND organization_id = p_organization_id) THEN
    RAISE EXCEPTION 'Unknown radio partner layout %', v_leg.radio_partner_layout_id USING ERRCODE = 'P0001';
  END IF;
  INSERT INTO public.games (id, organization_id, season_id, competition_id, game_date, game_time, location,
                            total_spectators, guest_spectators, home_team, home_abbreviation, guest_team,
                            guest_abbreviation, referee, assistant1, assistant2, fourth_official, own_team_side,
                            security_category, radio_partner_layout_id, checkin_code, notes, game_tie_id,
                            leg_number, tie_break_mode, away_goals_rule, status, home_score, guest_score)
  VALUES (p_id, p_organization_id, p_season_id, p_competition_id, v_leg.game_date, v_leg.game_time, v_leg.location,
          v_leg.total_spectators, v_leg.guest_spectators, coalesce(v_leg.home_team, ''), v_leg.home_abbreviation,
          coalesce(v_leg.guest_team, ''), v_leg.guest_abbreviation, v_leg.referee, v_leg.assistant1,
          v_leg.assistant2, v_leg.fourth_official, v_leg.own_team_side, v_leg.security_category,
          v_leg.radio_partner_layout_id, v_leg.checkin_code, v_leg.notes, p_tie_id, p_leg_number, p_tie_break_mode,
          p_away_goals_rule, 'scheduled', 0, 0)
  RETURNING * INTO v_game;
  RETURN v_game;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.insert_tie_leg(jsonb, uuid, uuid, uuid, uuid, uuid, integer, text, boolean)
  FROM PUBLIC;

CREATE OR REPLACE FUNCTION quorvel.tie_result(p_tie_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT jsonb_build_object('tie', to_jsonb(t), 'first_leg', to_jsonb(f), 'second_leg', to_jsonb(s))
  FROM public.game_ties t
  JOIN public.games f ON f.id = t.first_leg_id
  JOIN public.games s ON s.id = t.second_leg_id
  WHERE t.id = p_tie_id
$$;
REVOKE EXECUTE ON FUNCTION quorvel.tie_result(uuid) FROM PUBLIC;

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
  IF NOT quorvel.has_permission(p_organization_id, 'game_manage_data') THEN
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

ALTER PUBLICATION supabase_realtime ADD TABLE public.game_ties;
