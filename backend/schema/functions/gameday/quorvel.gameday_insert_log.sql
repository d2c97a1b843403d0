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

REVOKE ALL ON FUNCTION quorvel.gameday_insert_log(p_game_id uuid, p_member_id uuid, p_message text, p_occurred_at timestamptz, p_game_time_seconds integer, p_event_code text, p_is_time_marker boolean, p_team_side text, p_score_home integer, p_score_guest integer, p_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
