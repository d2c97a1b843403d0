-- A leg map carries "" for every value the member left empty (no category, no layout, no
-- spectators) and the spectator counts as typed. Those become null before the map is read as a
-- games row, so an empty field no longer fails the whole tie, and a count that is no whole
-- number is left out as the single game leaves it out.
CREATE OR REPLACE FUNCTION quorvel.insert_tie_leg(p_leg jsonb, p_id uuid, p_organization_id uuid, p_season_id uuid, p_competition_id uuid, p_tie_id uuid, p_leg_number integer, p_tie_break_mode text, p_away_goals_rule boolean)
 RETURNS games
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
DECLARE
  v_leg public.games;
  v_game public.games;
  v_values jsonb;
BEGIN
  IF jsonb_typeof(p_leg) IS DISTINCT FROM 'object' THEN
    RAISE EXCEPTION 'Leg % must be a map of game columns', p_leg_number USING ERRCODE = 'P0001';
  END IF;
  SELECT coalesce(jsonb_object_agg(e.key, e.value), '{}'::jsonb) INTO v_values
  FROM jsonb_each(p_leg) e
  WHERE e.value IS DISTINCT FROM '""'::jsonb
    AND NOT (e.key IN ('total_spectators', 'guest_spectators') AND jsonb_typeof(e.value) = 'string'
             AND (e.value #>> '{}') !~ '^[0-9]{1,9}$');
  v_leg := jsonb_populate_record(NULL::public.games, v_values);
  IF v_leg.radio_partner_layout_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.radio_partner_layouts
       WHERE id = v_leg.radio_partner_layout_id AND organization_id = p_organization_id
         AND sync_deleted_at IS NULL) THEN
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

REVOKE ALL ON FUNCTION quorvel.insert_tie_leg(p_leg jsonb, p_id uuid, p_organization_id uuid, p_season_id uuid, p_competition_id uuid, p_tie_id uuid, p_leg_number integer, p_tie_break_mode text, p_away_goals_rule boolean) FROM PUBLIC, anon, authenticated, service_role, authenticator;
