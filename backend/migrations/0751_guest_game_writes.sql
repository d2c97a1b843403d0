-- A guest whose code grants the group does in its one game what the group names: "game_control"
-- the match clock, phases and game time, "game_data_edit" and "settings_manage" the games row
-- (its data and its check-in code). The rulebook's rows say so; the rules and procedures that ask
-- quorvel.may follow at once, and those below learn to take a guest.

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('fullGameReset', 'guest', 'game_control'),
  ('setPreparation', 'guest', 'game_control'),
  ('startFirstHalf', 'guest', 'game_control'),
  ('endFirstHalf', 'guest', 'game_control'),
  ('startSecondHalf', 'guest', 'game_control'),
  ('endFullTime', 'guest', 'game_control'),
  ('resetToScheduled', 'guest', 'game_control'),
  ('revertToHalftime', 'guest', 'game_control'),
  ('applyPhaseMutation', 'guest', 'game_control'),
  ('transitionCupGamePhase', 'guest', 'game_control'),
  ('updateStructuredEventTime', 'guest', 'game_control'),
  ('setGameTimeSetup', 'guest', 'game_control'),
  ('updateGame', 'guest', 'game_data_edit'),
  ('updateGame', 'guest', 'settings_manage');

-- Whether the caller holds one of the action's guest keys in the game as a guest.
CREATE FUNCTION quorvel.guest_may(p_action text, p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_game_id IS NOT NULL AND EXISTS (
    SELECT 1 FROM quorvel.my_guest_game_keys() k
    WHERE k.game_id = p_game_id AND k.key = ANY (quorvel.action_guest_keys(p_action)))
$$;

-- A game's club as the statement found it (before the update that is being checked).
CREATE FUNCTION quorvel.game_organization(p_game_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT g.organization_id FROM public.games g WHERE g.id = p_game_id
$$;

REVOKE EXECUTE ON FUNCTION quorvel.guest_may(text, uuid), quorvel.game_organization(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.guest_may(text, uuid), quorvel.game_organization(uuid)
  TO anon, authenticated, service_role;

-- A guest changes its game's row and leaves it in its club; a member as before.
DROP POLICY games_update ON public.games;
CREATE POLICY games_update ON public.games FOR UPDATE
  USING (quorvel.may('updateGame', NULL, id))
  WITH CHECK (quorvel.may('updateGame', organization_id, NULL)
              OR (quorvel.guest_may('updateGame', id) AND organization_id = quorvel.game_organization(id)));

-- The match-day procedures ask for the time keys; a guest with "game_control" in the game holds
-- them there. Other key lists stay the members' alone.
CREATE OR REPLACE FUNCTION quorvel.gameday_require_permission(p_game_id uuid, p_keys text[]) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF quorvel.gameday_has_any_permission(p_game_id, p_keys) THEN
    RETURN;
  END IF;
  IF p_keys @> quorvel.gameday_time_control_keys() AND quorvel.guest_may('setPreparation', p_game_id) THEN
    RETURN;
  END IF;
  RAISE EXCEPTION 'Permission denied for game %', p_game_id
    USING ERRCODE = '42501', HINT = 'Required: ' || array_to_string(p_keys, ', ');
END
$$;

-- The acting member of a guest is its own guest member row in the game.
CREATE OR REPLACE FUNCTION quorvel.gameday_actor(p_game_id uuid, p_member_id uuid) RETURNS uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member uuid;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN p_member_id;
  END IF;
  SELECT quorvel.current_member_id(g.organization_id) INTO v_member FROM public.games g WHERE g.id = p_game_id;
  IF v_member IS NULL THEN
    v_member := quorvel.guest_member_with_any(p_game_id, quorvel.guest_granted_keys());
  END IF;
  IF p_member_id IS NOT NULL AND p_member_id IS DISTINCT FROM v_member THEN
    RAISE EXCEPTION 'The member % is not the signed-in member', p_member_id USING ERRCODE = '42501';
  END IF;
  RETURN v_member;
END
$$;
