-- One rulebook of who may do what. Each action (an outbox operation by its stored text, a direct
-- write, a procedure, a read scope) lists its holders: role keys, guest keys, every member of the
-- club, the caller's own rows, the owner, the system administration. The application holds the
-- same rows (app/services/permissions/rulebook.cpp; tools/rulebook_sql.py prints them as SQL), and
-- a backend test fails when the two differ. Read rules of game-scoped tables, write rules and the
-- key helpers of the match-day procedures ask this table, so that the app's gates and the backend
-- answer the same question.
CREATE TABLE quorvel.actions (
  action text PRIMARY KEY CHECK (action ~ '^[a-z_:]+$' OR action ~ '^[a-z][A-Za-z]+$'),
  kind text NOT NULL CHECK (kind IN ('outbox', 'write', 'procedure', 'read')),
  writes boolean NOT NULL
);
CREATE TABLE quorvel.action_rights (
  action text NOT NULL REFERENCES quorvel.actions (action) ON DELETE CASCADE,
  holder text NOT NULL CHECK (holder IN ('role', 'guest', 'member', 'self', 'owner', 'system_admin')),
  key text NOT NULL DEFAULT '' CHECK ((holder IN ('role', 'guest')) = (key <> '')),
  PRIMARY KEY (action, holder, key)
);
REVOKE ALL ON quorvel.actions, quorvel.action_rights FROM PUBLIC;
-- The rulebook is no secret; the rules read it as the caller.
GRANT SELECT ON quorvel.actions, quorvel.action_rights TO anon, authenticated, service_role;

INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('fullGameReset', 'outbox', true),
  ('setPreparation', 'outbox', true),
  ('startFirstHalf', 'outbox', true),
  ('endFirstHalf', 'outbox', true),
  ('startSecondHalf', 'outbox', true),
  ('endFullTime', 'outbox', true),
  ('resetToScheduled', 'outbox', true),
  ('revertToHalftime', 'outbox', true),
  ('updateGameScore', 'outbox', true),
  ('applyGoalMutation', 'outbox', true),
  ('applyPhaseMutation', 'outbox', true),
  ('transitionCupGamePhase', 'outbox', true),
  ('updateStructuredEventTime', 'outbox', true),
  ('applyScoreCorrection', 'outbox', true),
  ('updatePenaltyScore', 'outbox', true),
  ('setGameTimeSetup', 'outbox', true),
  ('createGame', 'outbox', true),
  ('updateGame', 'outbox', true),
  ('deleteGame', 'outbox', true),
  ('createTwoLegGameTie', 'outbox', true),
  ('dismissGame', 'outbox', true),
  ('undismissGame', 'outbox', true),
  ('createGameLog', 'outbox', true),
  ('updateGameLog', 'outbox', true),
  ('deleteGameLog', 'outbox', true),
  ('clearGameLogs', 'outbox', true),
  ('uploadAudio', 'outbox', true),
  ('retranscribeAudio', 'outbox', true),
  ('uploadGameFile', 'outbox', true),
  ('deleteGameLogAudio', 'outbox', true),
  ('deleteGameFile', 'outbox', true),
  ('upsertGameTodo', 'outbox', true),
  ('deleteGameTodo', 'outbox', true),
  ('clearGameTodos', 'outbox', true),
  ('createGameChatMessage', 'outbox', true),
  ('updateGameChatMessage', 'outbox', true),
  ('deleteGameChatMessage', 'outbox', true),
  ('clearGameChatMessages', 'outbox', true),
  ('assignGameUnits', 'outbox', true),
  ('saveGameUnitLayout', 'outbox', true),
  ('togglePositionCheckin', 'outbox', true),
  ('clearPositionCheckinLogs', 'outbox', true),
  ('resetPositionCheckinsForGame', 'outbox', true),
  ('saveStadiumCoordinate', 'outbox', true),
  ('deleteStadiumCoordinate', 'outbox', true),
  ('createUnit', 'outbox', true),
  ('updateUnit', 'outbox', true),
  ('deleteUnit', 'outbox', true),
  ('createStadiumLocation', 'outbox', true),
  ('updateStadiumLocation', 'outbox', true),
  ('deleteStadiumLocation', 'outbox', true),
  ('createCompetition', 'outbox', true),
  ('updateCompetition', 'outbox', true),
  ('deleteCompetition', 'outbox', true),
  ('createGameSeason', 'outbox', true),
  ('updateGameSeason', 'outbox', true),
  ('deleteGameSeason', 'outbox', true),
  ('setCurrentGameSeason', 'outbox', true),
  ('updateMember', 'outbox', true),
  ('deleteMember', 'outbox', true),
  ('updateOrganization', 'outbox', true),
  ('createRole', 'outbox', true),
  ('updateRole', 'outbox', true),
  ('deleteRole', 'outbox', true),
  ('assignRoleToMember', 'outbox', true),
  ('removeRoleFromMember', 'outbox', true),
  ('markGameNotificationsRead', 'outbox', true),
  ('write:game_invite_codes', 'write', true),
  ('procedure:revoke_game_guest_access', 'procedure', true),
  ('procedure:send_game_member_invitation', 'procedure', true),
  ('procedure:resolve_private_game_invite_target', 'procedure', true),
  ('procedure:set_member_role_and_game_scope', 'procedure', true),
  ('procedure:create_role_with_permissions', 'procedure', true),
  ('procedure:update_role_with_permissions', 'procedure', true),
  ('procedure:delete_member', 'procedure', true),
  ('procedure:redeem_beta_code', 'procedure', true),
  ('write:beta_codes', 'write', true),
  ('push:gameday_goal', 'procedure', true),
  ('push:gameday_state', 'procedure', true),
  ('push:gameday_finish', 'procedure', true),
  ('push:gameday_checkin', 'procedure', true),
  ('read:games', 'read', false),
  ('read:protocol', 'read', false),
  ('read:protocol_pdf', 'read', false),
  ('read:photos', 'read', false),
  ('read:audio', 'read', false),
  ('read:chat', 'read', false),
  ('read:tasks', 'read', false),
  ('read:units', 'read', false),
  ('read:checkins', 'read', false),
  ('read:audit', 'read', false),
  ('read:invite_codes', 'read', false),
  ('read:guest_access', 'read', false),
  ('read:member_invitations', 'read', false),
  ('read:roles', 'read', false),
  ('read:members', 'read', false);
INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('fullGameReset', 'role', 'gameday_settings'),
  ('fullGameReset', 'role', 'can_configure_gametime'),
  ('fullGameReset', 'role', 'can_start_gameday'),
  ('setPreparation', 'role', 'gameday_settings'),
  ('setPreparation', 'role', 'can_configure_gametime'),
  ('setPreparation', 'role', 'can_start_gameday'),
  ('startFirstHalf', 'role', 'gameday_settings'),
  ('startFirstHalf', 'role', 'can_configure_gametime'),
  ('startFirstHalf', 'role', 'can_start_gameday'),
  ('endFirstHalf', 'role', 'gameday_settings'),
  ('endFirstHalf', 'role', 'can_configure_gametime'),
  ('endFirstHalf', 'role', 'can_start_gameday'),
  ('startSecondHalf', 'role', 'gameday_settings'),
  ('startSecondHalf', 'role', 'can_configure_gametime'),
  ('startSecondHalf', 'role', 'can_start_gameday'),
  ('endFullTime', 'role', 'gameday_settings'),
  ('endFullTime', 'role', 'can_configure_gametime'),
  ('endFullTime', 'role', 'can_start_gameday'),
  ('resetToScheduled', 'role', 'gameday_settings'),
  ('resetToScheduled', 'role', 'can_configure_gametime'),
  ('resetToScheduled', 'role', 'can_start_gameday'),
  ('revertToHalftime', 'role', 'gameday_settings'),
  ('revertToHalftime', 'role', 'can_configure_gametime'),
  ('revertToHalftime', 'role', 'can_start_gameday'),
  ('updateGameScore', 'role', 'can_log_events'),
  ('updateGameScore', 'role', 'gameday_protocol_edit'),
  ('applyGoalMutation', 'role', 'can_log_events'),
  ('applyGoalMutation', 'role', 'gameday_protocol_edit'),
  ('applyPhaseMutation', 'role', 'gameday_settings'),
  ('applyPhaseMutation', 'role', 'can_configure_gametime'),
  ('applyPhaseMutation', 'role', 'can_start_gameday'),
  ('transitionCupGamePhase', 'role', 'gameday_settings'),
  ('transitionCupGamePhase', 'role', 'can_configure_gametime'),
  ('transitionCupGamePhase', 'role', 'can_start_gameday'),
  ('updateStructuredEventTime', 'role', 'gameday_settings'),
  ('updateStructuredEventTime', 'role', 'can_configure_gametime'),
  ('updateStructuredEventTime', 'role', 'can_start_gameday'),
  ('updateStructuredEventTime', 'role', 'gameday_protocol_edit'),
  ('updateStructuredEventTime', 'role', 'can_edit_protocol'),
  ('applyScoreCorrection', 'role', 'can_log_events'),
  ('applyScoreCorrection', 'role', 'gameday_protocol_edit'),
  ('updatePenaltyScore', 'role', 'can_log_events'),
  ('updatePenaltyScore', 'role', 'gameday_protocol_edit'),
  ('setGameTimeSetup', 'role', 'gameday_settings'),
  ('setGameTimeSetup', 'role', 'can_configure_gametime'),
  ('setGameTimeSetup', 'role', 'can_start_gameday'),
  ('createGame', 'role', 'game_manage_data'),
  ('updateGame', 'role', 'game_manage_data'),
  ('deleteGame', 'role', 'game_manage_data'),
  ('createTwoLegGameTie', 'role', 'game_manage_data'),
  ('dismissGame', 'member', ''),
  ('undismissGame', 'member', ''),
  ('createGameLog', 'role', 'gameday_protocol_edit'),
  ('createGameLog', 'role', 'game_manage_protocol'),
  ('createGameLog', 'guest', 'protocol_edit'),
  ('updateGameLog', 'role', 'gameday_protocol_edit'),
  ('updateGameLog', 'role', 'game_manage_protocol'),
  ('updateGameLog', 'guest', 'protocol_edit'),
  ('deleteGameLog', 'role', 'gameday_protocol_edit'),
  ('deleteGameLog', 'role', 'game_manage_protocol'),
  ('deleteGameLog', 'guest', 'protocol_edit'),
  ('clearGameLogs', 'role', 'gameday_protocol_edit'),
  ('clearGameLogs', 'role', 'game_manage_protocol'),
  ('uploadAudio', 'role', 'gameday_protocol_edit'),
  ('uploadAudio', 'role', 'game_manage_protocol'),
  ('uploadAudio', 'guest', 'protocol_edit'),
  ('retranscribeAudio', 'role', 'gameday_protocol_edit'),
  ('retranscribeAudio', 'role', 'game_manage_protocol'),
  ('retranscribeAudio', 'guest', 'protocol_edit'),
  ('uploadGameFile', 'role', 'gameday_protocol_edit'),
  ('uploadGameFile', 'role', 'game_manage_protocol'),
  ('uploadGameFile', 'guest', 'protocol_edit'),
  ('deleteGameLogAudio', 'role', 'gameday_protocol_edit'),
  ('deleteGameLogAudio', 'role', 'game_manage_protocol'),
  ('deleteGameFile', 'role', 'gameday_protocol_edit'),
  ('deleteGameFile', 'role', 'game_manage_protocol'),
  ('upsertGameTodo', 'role', 'can_make_todo'),
  ('upsertGameTodo', 'role', 'can_edit_todo'),
  ('upsertGameTodo', 'role', 'gameday_todos'),
  ('upsertGameTodo', 'role', 'game_manage_todos'),
  ('upsertGameTodo', 'role', 'game_assign_todos'),
  ('upsertGameTodo', 'guest', 'todos_create'),
  ('upsertGameTodo', 'guest', 'todos_edit'),
  ('deleteGameTodo', 'role', 'can_edit_todo'),
  ('deleteGameTodo', 'role', 'gameday_todos'),
  ('deleteGameTodo', 'role', 'game_manage_todos'),
  ('deleteGameTodo', 'guest', 'todos_edit'),
  ('clearGameTodos', 'role', 'can_edit_todo'),
  ('clearGameTodos', 'role', 'gameday_todos'),
  ('clearGameTodos', 'role', 'game_manage_todos'),
  ('clearGameTodos', 'guest', 'todos_edit'),
  ('createGameChatMessage', 'role', 'gameday_chat'),
  ('createGameChatMessage', 'guest', 'chat'),
  ('updateGameChatMessage', 'self', ''),
  ('deleteGameChatMessage', 'role', 'game_manage_data'),
  ('deleteGameChatMessage', 'role', 'gameday_settings'),
  ('deleteGameChatMessage', 'self', ''),
  ('clearGameChatMessages', 'role', 'game_manage_data'),
  ('clearGameChatMessages', 'role', 'gameday_settings'),
  ('assignGameUnits', 'role', 'game_manage_radio'),
  ('assignGameUnits', 'role', 'settings_manage_radio'),
  ('saveGameUnitLayout', 'role', 'game_manage_radio'),
  ('saveGameUnitLayout', 'role', 'settings_manage_radio'),
  ('togglePositionCheckin', 'role', 'gameday_stadium_editor'),
  ('clearPositionCheckinLogs', 'role', 'gameday_stadium_editor'),
  ('resetPositionCheckinsForGame', 'role', 'gameday_stadium_editor'),
  ('saveStadiumCoordinate', 'role', 'gameday_stadium_editor'),
  ('saveStadiumCoordinate', 'role', 'stadium_manage'),
  ('deleteStadiumCoordinate', 'role', 'gameday_stadium_editor'),
  ('deleteStadiumCoordinate', 'role', 'stadium_manage'),
  ('createUnit', 'role', 'settings_manage_radio'),
  ('updateUnit', 'role', 'settings_manage_radio'),
  ('deleteUnit', 'role', 'settings_manage_radio'),
  ('createStadiumLocation', 'role', 'stadium_manage'),
  ('updateStadiumLocation', 'role', 'stadium_manage'),
  ('deleteStadiumLocation', 'role', 'stadium_manage'),
  ('createCompetition', 'role', 'settings_manage_competitions'),
  ('updateCompetition', 'role', 'settings_manage_competitions'),
  ('deleteCompetition', 'role', 'settings_manage_competitions'),
  ('createGameSeason', 'role', 'settings_manage_competitions'),
  ('updateGameSeason', 'role', 'settings_manage_competitions'),
  ('deleteGameSeason', 'role', 'settings_manage_competitions'),
  ('setCurrentGameSeason', 'role', 'settings_manage_competitions'),
  ('updateMember', 'role', 'settings_manage_members'),
  ('updateMember', 'self', ''),
  ('deleteMember', 'role', 'settings_manage_members'),
  ('updateOrganization', 'role', 'settings_manage_organization_data'),
  ('createRole', 'role', 'settings_manage_roles'),
  ('updateRole', 'role', 'settings_manage_roles'),
  ('deleteRole', 'role', 'settings_manage_roles'),
  ('assignRoleToMember', 'role', 'settings_manage_members'),
  ('assignRoleToMember', 'role', 'settings_manage_roles'),
  ('removeRoleFromMember', 'role', 'settings_manage_members'),
  ('removeRoleFromMember', 'role', 'settings_manage_roles'),
  ('markGameNotificationsRead', 'member', ''),
  ('write:game_invite_codes', 'role', 'game_manage_settings'),
  ('write:game_invite_codes', 'role', 'game_manage_data'),
  ('procedure:revoke_game_guest_access', 'role', 'game_manage_settings'),
  ('procedure:revoke_game_guest_access', 'role', 'game_manage_data'),
  ('procedure:send_game_member_invitation', 'role', 'game_manage_settings'),
  ('procedure:send_game_member_invitation', 'role', 'game_manage_data'),
  ('procedure:resolve_private_game_invite_target', 'role', 'game_manage_settings'),
  ('procedure:resolve_private_game_invite_target', 'role', 'game_manage_data'),
  ('procedure:set_member_role_and_game_scope', 'role', 'settings_manage_members'),
  ('procedure:set_member_role_and_game_scope', 'role', 'settings_manage_roles'),
  ('procedure:create_role_with_permissions', 'role', 'settings_manage_roles'),
  ('procedure:update_role_with_permissions', 'role', 'settings_manage_roles'),
  ('procedure:delete_member', 'role', 'settings_manage_members'),
  ('procedure:redeem_beta_code', 'role', 'settings_manage_beta'),
  ('procedure:redeem_beta_code', 'role', 'settings_manage_organization_data'),
  ('write:beta_codes', 'system_admin', ''),
  ('push:gameday_goal', 'role', 'can_log_events'),
  ('push:gameday_goal', 'role', 'gameday_protocol_edit'),
  ('push:gameday_state', 'role', 'gameday_settings'),
  ('push:gameday_state', 'role', 'can_configure_gametime'),
  ('push:gameday_state', 'role', 'can_start_gameday'),
  ('push:gameday_finish', 'role', 'gameday_settings'),
  ('push:gameday_finish', 'role', 'can_configure_gametime'),
  ('push:gameday_finish', 'role', 'can_start_gameday'),
  ('push:gameday_finish', 'role', 'game_manage_data'),
  ('push:gameday_checkin', 'role', 'gameday_stadium_editor'),
  ('read:games', 'guest', '*'),
  ('read:games', 'member', ''),
  ('read:protocol', 'role', 'gameday_protocol_view'),
  ('read:protocol', 'role', 'gameday_protocol_edit'),
  ('read:protocol', 'role', 'game_manage_protocol'),
  ('read:protocol', 'role', 'can_read_protocol'),
  ('read:protocol', 'role', 'can_edit_protocol'),
  ('read:protocol', 'role', 'can_export_protocol_pdf'),
  ('read:protocol', 'guest', 'protocol_view'),
  ('read:protocol', 'guest', 'protocol_edit'),
  ('read:protocol_pdf', 'role', 'can_export_protocol_pdf'),
  ('read:photos', 'role', 'gameday_protocol_view'),
  ('read:photos', 'role', 'gameday_protocol_edit'),
  ('read:photos', 'role', 'game_manage_protocol'),
  ('read:photos', 'role', 'can_read_protocol'),
  ('read:photos', 'role', 'can_edit_protocol'),
  ('read:photos', 'role', 'can_export_protocol_pdf'),
  ('read:photos', 'guest', 'protocol_view'),
  ('read:photos', 'guest', 'protocol_edit'),
  ('read:audio', 'role', 'gameday_protocol_view'),
  ('read:audio', 'role', 'gameday_protocol_edit'),
  ('read:audio', 'role', 'game_manage_protocol'),
  ('read:audio', 'role', 'can_read_protocol'),
  ('read:audio', 'role', 'can_edit_protocol'),
  ('read:audio', 'role', 'can_export_protocol_pdf'),
  ('read:audio', 'guest', 'protocol_view'),
  ('read:audio', 'guest', 'protocol_edit'),
  ('read:chat', 'role', 'gameday_chat'),
  ('read:chat', 'role', 'game_manage_data'),
  ('read:chat', 'role', 'gameday_settings'),
  ('read:chat', 'guest', 'chat'),
  ('read:tasks', 'role', 'can_read_todo'),
  ('read:tasks', 'role', 'can_make_todo'),
  ('read:tasks', 'role', 'can_edit_todo'),
  ('read:tasks', 'role', 'gameday_todos'),
  ('read:tasks', 'role', 'game_manage_todos'),
  ('read:tasks', 'role', 'game_assign_todos'),
  ('read:tasks', 'guest', 'todos_view'),
  ('read:tasks', 'guest', 'todos_create'),
  ('read:tasks', 'guest', 'todos_edit'),
  ('read:tasks', 'self', ''),
  ('read:units', 'guest', '*'),
  ('read:units', 'member', ''),
  ('read:checkins', 'guest', 'stadium_view'),
  ('read:checkins', 'guest', 'stadium_edit'),
  ('read:checkins', 'guest', 'location_view'),
  ('read:checkins', 'guest', 'position_qr_checkin'),
  ('read:checkins', 'member', ''),
  ('read:audit', 'role', 'game_audit_view'),
  ('read:invite_codes', 'role', 'game_manage_settings'),
  ('read:invite_codes', 'role', 'game_manage_data'),
  ('read:guest_access', 'role', 'game_manage_settings'),
  ('read:guest_access', 'role', 'game_manage_data'),
  ('read:guest_access', 'self', ''),
  ('read:member_invitations', 'role', 'game_manage_settings'),
  ('read:member_invitations', 'role', 'game_manage_data'),
  ('read:member_invitations', 'self', ''),
  ('read:roles', 'member', ''),
  ('read:members', 'member', ''),
  ('read:members', 'self', '');

-- The role keys that grant an action (none for an unknown action).
CREATE FUNCTION quorvel.action_role_keys(p_action text) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT coalesce(array_agg(r.key ORDER BY r.key), '{}') FROM quorvel.action_rights r
  WHERE r.action = p_action AND r.holder = 'role'
$$;

-- The guest keys that grant it; "*" is any key a code may grant.
CREATE FUNCTION quorvel.action_guest_keys(p_action text) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT coalesce(array_agg(DISTINCT k.key), '{}')
  FROM quorvel.action_rights r
  CROSS JOIN LATERAL unnest(CASE WHEN r.key = '*' THEN quorvel.guest_granted_keys() ELSE ARRAY[r.key] END) AS k(key)
  WHERE r.action = p_action AND r.holder = 'guest'
$$;

CREATE FUNCTION quorvel.action_held_by(p_action text, p_holder text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM quorvel.action_rights r WHERE r.action = p_action AND r.holder = p_holder)
$$;

-- The games of the caller's clubs within its game scope ("all", or the selected games), tombstones
-- included so that a device learns of a deleted game.
CREATE FUNCTION quorvel.my_scoped_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    WITH clubs AS MATERIALIZED (
      SELECT DISTINCT ON (m.organization_id) m.organization_id AS org, m.id AS member
      FROM public.members m
      WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
      ORDER BY m.organization_id, m.created_at
    )
    SELECT g.id FROM public.games g
    JOIN clubs c ON c.org = g.organization_id
    LEFT JOIN public.member_role_game_scopes s ON s.member_id = c.member
    WHERE s.member_id IS NULL OR s.scope_mode = 'all' OR g.id = ANY (s.game_ids);
END
$$;

-- The games in which the caller may do the action: as a member with one of its role keys within
-- the game scope, as any member where every member holds it, or as a guest with one of its guest
-- keys. One set per statement, as the read rules ask it.
CREATE FUNCTION quorvel.my_game_ids_for(p_action text) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_keys text[] := quorvel.action_role_keys(p_action);
  v_guest text[] := quorvel.action_guest_keys(p_action);
BEGIN
  IF quorvel.action_held_by(p_action, 'member') THEN
    RETURN QUERY SELECT quorvel.my_scoped_game_ids();
  ELSIF cardinality(v_keys) > 0 THEN
    RETURN QUERY SELECT quorvel.my_game_ids_with_any(v_keys);
  END IF;
  IF cardinality(v_guest) > 0 THEN
    RETURN QUERY SELECT DISTINCT k.game_id FROM quorvel.my_guest_game_keys() k WHERE k.key = ANY (v_guest);
  END IF;
END
$$;

REVOKE EXECUTE ON FUNCTION quorvel.action_role_keys(text), quorvel.action_guest_keys(text),
  quorvel.action_held_by(text, text), quorvel.my_scoped_game_ids(), quorvel.my_game_ids_for(text)
  FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.action_role_keys(text), quorvel.action_guest_keys(text),
  quorvel.action_held_by(text, text), quorvel.my_scoped_game_ids(), quorvel.my_game_ids_for(text)
  TO anon, authenticated, service_role;

-- The match-day procedures' key helpers answer from the rulebook.
CREATE OR REPLACE FUNCTION quorvel.gameday_time_control_keys() RETURNS text[]
LANGUAGE sql STABLE AS $$ SELECT quorvel.action_role_keys('setPreparation') $$;
CREATE OR REPLACE FUNCTION quorvel.gameday_log_event_keys() RETURNS text[]
LANGUAGE sql STABLE AS $$ SELECT quorvel.action_role_keys('applyGoalMutation') $$;
CREATE OR REPLACE FUNCTION quorvel.gameday_todo_edit_keys() RETURNS text[]
LANGUAGE sql STABLE AS $$ SELECT quorvel.action_role_keys('upsertGameTodo') $$;
CREATE OR REPLACE FUNCTION quorvel.gameday_radio_keys() RETURNS text[]
LANGUAGE sql STABLE AS $$ SELECT quorvel.action_role_keys('assignGameUnits') $$;

-- Guest management: the staff of a game, by the rulebook's keys.
CREATE OR REPLACE FUNCTION quorvel.my_guest_staff_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN QUERY
      SELECT g.id FROM public.games g
      WHERE g.organization_id IN (SELECT quorvel.my_organization_ids()) AND g.sync_deleted_at IS NULL;
  ELSE
    RETURN QUERY SELECT * FROM quorvel.my_game_ids_with_any(quorvel.action_role_keys('read:invite_codes'));
  END IF;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Reads by the rulebook: within the member's game scope, the protocol's photos and recordings, the
-- chat, the units and the check-ins only with what grants them; the guest tables only with guest
-- management. The games, the protocol entries and the tasks keep their club-wide read rules for
-- now: the realtime feed decides their changes for all subscribers at once, which it can only over
-- the caller's club sets.
CREATE FUNCTION quorvel.replace_rulebook_read(p_table regclass, p_policy text, p_using text) RETURNS void
LANGUAGE plpgsql AS $$
BEGIN
  EXECUTE format('DROP POLICY IF EXISTS %I ON %s', p_policy, p_table);
  EXECUTE format('CREATE POLICY %I ON %s FOR SELECT USING ((SELECT auth.role()) = ''service_role'' OR %s)',
                 p_policy, p_table, p_using);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.replace_rulebook_read(regclass, text, text) FROM PUBLIC;

SELECT quorvel.replace_rulebook_read(t::regclass, p, u) FROM (VALUES
  ('public.game_files', 'game_files_read', 'game_id IN (SELECT quorvel.my_game_ids_for(''read:photos''))'),
  ('public.game_log_audio', 'game_log_audio_read',
   'EXISTS (SELECT 1 FROM public.game_logs l WHERE l.id = game_log_audio.game_log_id '
   'AND l.game_id IN (SELECT quorvel.my_game_ids_for(''read:audio'')))'),
  ('public.game_chat_messages', 'game_chat_messages_read',
   'game_id IN (SELECT quorvel.my_game_ids_for(''read:chat''))'),
  ('public.game_chat_read_status', 'game_chat_read_status_read',
   'message_id IN (SELECT c.id FROM public.game_chat_messages c '
   'WHERE c.game_id IN (SELECT quorvel.my_game_ids_for(''read:chat'')))'),
  ('public.game_units', 'game_units_read', 'game_id IN (SELECT quorvel.my_game_ids_for(''read:units''))'),
  ('public.game_unit_layouts', 'game_unit_layouts_read', 'game_id IN (SELECT quorvel.my_game_ids_for(''read:units''))'),
  ('public.position_checkins', 'position_checkins_read',
   'game_id IN (SELECT quorvel.my_game_ids_for(''read:checkins''))'),
  ('public.position_checkin_logs', 'position_checkin_logs_read',
   'game_id IN (SELECT quorvel.my_game_ids_for(''read:checkins''))'),
  ('public.game_guest_access', 'game_guest_access_read',
   'game_id IN (SELECT quorvel.my_game_ids_for(''read:guest_access''))'),
  ('public.game_member_invitations', 'game_member_invitations_read',
   'game_id IN (SELECT quorvel.my_game_ids_for(''read:member_invitations''))'),
  -- All private accounts share one organisation: there they read only their own row.
  ('public.members', 'members_read',
   'auth_user_id = (SELECT auth.uid()) OR (organization_id IN (SELECT quorvel.my_organization_ids()) '
   'AND account_type <> ''private'')')
) AS rules (t, p, u);

DROP FUNCTION quorvel.replace_rulebook_read(regclass, text, text);

-- The stored photos and recordings follow their rows.
DROP POLICY game_files_objects_read ON storage.objects;
CREATE POLICY game_files_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
           SELECT quorvel.my_game_ids_for('read:photos')), false));
DROP POLICY audio_objects_read ON storage.objects;
CREATE POLICY audio_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
           SELECT quorvel.my_game_ids_for('read:audio')), false));

-- ---------------------------------------------------------------------------------------------
-- The one question: may the caller do the action in a club (p_game_id NULL) or in one of its
-- games? As a guest by the action's guest keys in that game; as the system administration where it
-- holds the action; as a member within its game scope, by every member where the action is every
-- member's, else by the action's role keys (a write without the keys that only read, the owner's
-- own keys for the owner alone).
CREATE FUNCTION quorvel.may(p_action text, p_organization_id uuid, p_game_id uuid) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid := p_organization_id;
  v_writes boolean;
  v_member public.members;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN true;
  END IF;
  SELECT a.writes INTO v_writes FROM quorvel.actions a WHERE a.action = p_action;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF quorvel.action_held_by(p_action, 'system_admin') AND quorvel.is_system_administrator() THEN
    RETURN true;
  END IF;
  IF p_game_id IS NOT NULL THEN
    IF EXISTS (SELECT 1 FROM quorvel.my_guest_game_keys() k
               WHERE k.game_id = p_game_id AND k.key = ANY (quorvel.action_guest_keys(p_action))) THEN
      RETURN true;
    END IF;
    SELECT g.organization_id INTO v_org FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL;
  END IF;
  IF v_org IS NULL THEN
    RETURN false;
  END IF;
  SELECT * INTO v_member FROM public.members WHERE id = quorvel.current_member_id(v_org);
  IF v_member.id IS NULL THEN
    RETURN false;
  END IF;
  IF p_game_id IS NOT NULL AND EXISTS (
       SELECT 1 FROM public.member_role_game_scopes s
       WHERE s.member_id = v_member.id AND s.scope_mode <> 'all' AND NOT coalesce(p_game_id = ANY (s.game_ids), false)) THEN
    RETURN false;
  END IF;
  IF quorvel.action_held_by(p_action, 'member') THEN
    RETURN true;
  END IF;
  IF quorvel.action_held_by(p_action, 'owner') AND NOT quorvel.is_owner_member_number(v_member.member_number) THEN
    RETURN false;
  END IF;
  RETURN quorvel.keys_grant_any(CASE WHEN v_writes THEN quorvel.writing_permission_keys(v_member.id)
                                     ELSE quorvel.effective_permission_keys(v_member.id) END,
                                quorvel.action_role_keys(p_action), v_member.member_number);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.may(text, uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.may(text, uuid, uuid) TO anon, authenticated, service_role;

-- Members' protocol writes and the removal of others' chat messages by the rulebook's keys (the
-- guests' own rules stay: a guest changes only its own entries and messages).
CREATE OR REPLACE FUNCTION quorvel.can_write_protocol(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.may_write_with_any(NULL, p_game_id, quorvel.action_role_keys('createGameLog'))
$$;
CREATE OR REPLACE FUNCTION quorvel.can_remove_chat_message(p_game_id uuid, p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.is_own_chat_member(p_game_id, p_member_id)
      OR quorvel.gameday_has_any_permission(p_game_id, quorvel.action_role_keys('deleteGameChatMessage'))
$$;

-- Write rules that ask the one question.
CREATE FUNCTION quorvel.replace_rulebook_write(p_table regclass, p_prefix text, p_action text, p_org text)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_check text := format('quorvel.may(%L, %s, NULL)', p_action, p_org);
BEGIN
  EXECUTE format('DROP POLICY IF EXISTS %I ON %s', p_prefix || '_insert', p_table);
  EXECUTE format('DROP POLICY IF EXISTS %I ON %s', p_prefix || '_update', p_table);
  EXECUTE format('DROP POLICY IF EXISTS %I ON %s', p_prefix || '_delete', p_table);
  EXECUTE format('CREATE POLICY %I ON %s FOR INSERT WITH CHECK (%s)', p_prefix || '_insert', p_table, v_check);
  EXECUTE format('CREATE POLICY %I ON %s FOR UPDATE USING (%s) WITH CHECK (%s)', p_prefix || '_update', p_table,
                 v_check, v_check);
  EXECUTE format('CREATE POLICY %I ON %s FOR DELETE USING (%s)', p_prefix || '_delete', p_table, v_check);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.replace_rulebook_write(regclass, text, text, text) FROM PUBLIC;

SELECT quorvel.replace_rulebook_write(t::regclass, p, a, o) FROM (VALUES
  ('public.units', 'units_write', 'createUnit', 'organization_id'),
  ('public.stadium_locations', 'stadium_locations_write', 'createStadiumLocation', 'organization_id'),
  ('public.competitions', 'competitions_write', 'createCompetition', 'organization_id'),
  ('public.game_seasons', 'game_seasons_write', 'createGameSeason', 'organization_id')
) AS rules (t, p, a, o);
DROP FUNCTION quorvel.replace_rulebook_write(regclass, text, text, text);

DROP POLICY game_chat_messages_insert ON public.game_chat_messages;
CREATE POLICY game_chat_messages_insert ON public.game_chat_messages FOR INSERT
  WITH CHECK (quorvel.may('createGameChatMessage', NULL, game_id) AND quorvel.is_own_chat_member(game_id, member_id));

DROP POLICY games_insert ON public.games;
CREATE POLICY games_insert ON public.games FOR INSERT WITH CHECK (quorvel.may('createGame', organization_id, NULL));
DROP POLICY games_update ON public.games;
CREATE POLICY games_update ON public.games FOR UPDATE
  USING (quorvel.may('updateGame', NULL, id)) WITH CHECK (quorvel.may('updateGame', organization_id, NULL));

DROP POLICY position_checkins_write_insert ON public.position_checkins;
DROP POLICY position_checkins_write_update ON public.position_checkins;
DROP POLICY position_checkins_write_delete ON public.position_checkins;
CREATE POLICY position_checkins_write_insert ON public.position_checkins FOR INSERT
  WITH CHECK (quorvel.may('togglePositionCheckin', NULL, game_id));
CREATE POLICY position_checkins_write_update ON public.position_checkins FOR UPDATE
  USING (quorvel.may('togglePositionCheckin', NULL, game_id)) WITH CHECK (quorvel.may('togglePositionCheckin', NULL, game_id));
CREATE POLICY position_checkins_write_delete ON public.position_checkins FOR DELETE
  USING (quorvel.may('togglePositionCheckin', NULL, game_id));
