-- Game protocol: the entries of a match day (game_logs), their archive procedures, the dashboard
-- dismissals of games, and the cup-phase transition. Who may write is decided from the session.

-- Whether the caller holds any of keys for one game (organisation permission and game scope).
CREATE OR REPLACE FUNCTION quorvel.has_any_game_permission(p_game_id uuid, p_keys text[]) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM unnest(p_keys) k WHERE quorvel.has_game_permission(p_game_id, k))
$$;

-- Protocol writes: the game-day editors and the protocol managers (older keys are expanded to
-- these by the permission translation).
CREATE OR REPLACE FUNCTION quorvel.can_write_protocol(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.has_any_game_permission(p_game_id, '{gameday_protocol_edit,game_manage_protocol}')
$$;

-- A member id named by the caller must be the caller's own member in the game's organisation.
CREATE OR REPLACE FUNCTION quorvel.is_own_member_for_game(p_game_id uuid, p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_member_id IS NULL OR auth.role() = 'service_role'
      OR p_member_id = (SELECT quorvel.current_member_id(g.organization_id) FROM public.games g WHERE g.id = p_game_id)
$$;

-- A member of the game's organisation (an entry may be attributed to a colleague when edited).
CREATE OR REPLACE FUNCTION quorvel.is_member_of_game_org(p_game_id uuid, p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_member_id IS NULL OR EXISTS (
    SELECT 1 FROM public.members m JOIN public.games g ON g.organization_id = m.organization_id
    WHERE m.id = p_member_id AND g.id = p_game_id)
$$;

CREATE TABLE public.game_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  unit_id uuid REFERENCES public.units (id) ON DELETE SET NULL,
  member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  event_type text NOT NULL DEFAULT 'game_event',
  message text NOT NULL DEFAULT '',
  created_at timestamptz NOT NULL DEFAULT now(),
  occurred_at timestamptz NOT NULL DEFAULT now(),
  game_time_seconds integer,
  game_time_source text NOT NULL DEFAULT 'automatic',
  audio_path text,
  is_time_marker boolean NOT NULL DEFAULT false,
  event_code text,
  team_side text,
  score_home integer,
  score_guest integer,
  penalty_score_home integer,
  penalty_score_guest integer,
  -- Archived entries keep their row (they can be restored) and leave the lists.
  deleted_at timestamptz
);
SELECT quorvel.attach_sync_columns('public.game_logs');
CREATE INDEX game_logs_game_idx ON public.game_logs (game_id, occurred_at);

ALTER TABLE public.game_logs ENABLE ROW LEVEL SECURITY;
CREATE POLICY game_logs_read ON public.game_logs FOR SELECT USING (quorvel.can_read_game(game_id));
CREATE POLICY game_logs_insert ON public.game_logs FOR INSERT
  WITH CHECK (quorvel.can_write_protocol(game_id) AND quorvel.is_own_member_for_game(game_id, member_id));
CREATE POLICY game_logs_update ON public.game_logs FOR UPDATE
  USING (quorvel.can_write_protocol(game_id))
  WITH CHECK (quorvel.can_write_protocol(game_id) AND quorvel.is_member_of_game_org(game_id, member_id));
-- No DELETE policy: entries are archived through game_log_archive_delete, never removed.

-- Archives one entry. Fails when the caller may not change the game's protocol (an entry that
-- is not visible is refused the same way, so nothing is revealed). Archiving twice keeps the
-- first time.
CREATE OR REPLACE FUNCTION public.game_log_archive_delete(p_log_id uuid) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_game uuid;
BEGIN
  SELECT game_id INTO v_game FROM public.game_logs WHERE id = p_log_id FOR UPDATE;
  IF v_game IS NULL OR NOT quorvel.can_write_protocol(v_game) THEN
    RAISE EXCEPTION 'permission denied for game log %', p_log_id USING ERRCODE = '42501';
  END IF;
  UPDATE public.game_logs SET deleted_at = now() WHERE id = p_log_id AND deleted_at IS NULL;
END
$$;

CREATE OR REPLACE FUNCTION public.game_log_archive_restore(p_log_id uuid) RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_game uuid;
BEGIN
  SELECT game_id INTO v_game FROM public.game_logs WHERE id = p_log_id FOR UPDATE;
  IF v_game IS NULL OR NOT quorvel.can_write_protocol(v_game) THEN
    RAISE EXCEPTION 'permission denied for game log %', p_log_id USING ERRCODE = '42501';
  END IF;
  UPDATE public.game_logs SET deleted_at = NULL WHERE id = p_log_id AND deleted_at IS NOT NULL;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Dashboard dismissals: one row per organisation, user identifier and game.
CREATE TABLE public.dashboard_dismissed_games (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  user_identifier text NOT NULL,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  dismissed_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (organization_id, user_identifier, game_id)
);
SELECT quorvel.attach_sync_columns('public.dashboard_dismissed_games');

ALTER TABLE public.dashboard_dismissed_games ENABLE ROW LEVEL SECURITY;
-- Members of the organisation, for games of that organisation only.
CREATE OR REPLACE FUNCTION quorvel.can_dismiss_game(p_organization_id uuid, p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.is_org_member(p_organization_id)
     AND EXISTS (SELECT 1 FROM public.games g WHERE g.id = p_game_id AND g.organization_id = p_organization_id)
$$;
CREATE POLICY dashboard_dismissed_games_read ON public.dashboard_dismissed_games FOR SELECT
  USING (quorvel.is_org_member(organization_id));
CREATE POLICY dashboard_dismissed_games_insert ON public.dashboard_dismissed_games FOR INSERT
  WITH CHECK (quorvel.can_dismiss_game(organization_id, game_id));
CREATE POLICY dashboard_dismissed_games_update ON public.dashboard_dismissed_games FOR UPDATE
  USING (quorvel.is_org_member(organization_id)) WITH CHECK (quorvel.can_dismiss_game(organization_id, game_id));
CREATE POLICY dashboard_dismissed_games_delete ON public.dashboard_dismissed_games FOR DELETE
  USING (quorvel.is_org_member(organization_id));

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
  IF NOT FOUND OR NOT quorvel.has_any_game_permission(
       p_game_id, '{game_manage_data,can_start_gameday,gameday_settings,gameday_protocol_edit}') THEN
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

REVOKE EXECUTE ON FUNCTION quorvel.has_any_game_permission(uuid, text[]), quorvel.can_write_protocol(uuid),
  quorvel.is_own_member_for_game(uuid, uuid), quorvel.is_member_of_game_org(uuid, uuid),
  quorvel.can_dismiss_game(uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.has_any_game_permission(uuid, text[]), quorvel.can_write_protocol(uuid),
  quorvel.is_own_member_for_game(uuid, uuid), quorvel.is_member_of_game_org(uuid, uuid),
  quorvel.can_dismiss_game(uuid, uuid) TO anon, authenticated, service_role;
REVOKE EXECUTE ON FUNCTION public.game_log_archive_delete(uuid), public.game_log_archive_restore(uuid),
  public.transition_cup_game_phase(uuid, text, text, timestamptz, text, text, uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.game_log_archive_delete(uuid), public.game_log_archive_restore(uuid),
  public.transition_cup_game_phase(uuid, text, text, timestamptz, text, text, uuid) TO authenticated, service_role;

ALTER PUBLICATION supabase_realtime ADD TABLE public.game_logs;
ALTER TABLE public.game_logs REPLICA IDENTITY FULL;
