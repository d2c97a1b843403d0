-- Every rule and procedure that decides a right asks the rulebook (quorvel.may and the actions'
-- rows), with the writing keys for writes. The older helpers (quorvel.has_permission and its kin)
-- read the translated set, in which the keys that only read ("can_see_game_data",
-- "can_read_protocol", "can_export_protocol_pdf", "can_read_todo") turn into the keys that manage:
-- a protocol reader could upload recordings, a game-data reader end a game. The procedures keep
-- their bodies; only their question changes, replaced in the stored text, each replacement
-- required to match.

-- A replacement in a function's stored definition: p_old matched with any run of white space
-- standing for any other, exactly p_count times.
CREATE FUNCTION pg_temp.patch(p_fn regprocedure, p_old text, p_new text, p_count integer DEFAULT 1) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_def text := pg_get_functiondef(p_fn);
  v_pattern text := regexp_replace(regexp_replace(p_old, '([\\.\[\](){}*+?^$|])', '\\\1', 'g'), '\s+', '\\s+', 'g');
  v_found integer := (SELECT count(*) FROM regexp_matches(v_def, v_pattern, 'g'));
BEGIN
  IF v_found <> p_count THEN
    RAISE EXCEPTION '% holds "%" % times, not %', p_fn, p_old, v_found, p_count;
  END IF;
  EXECUTE regexp_replace(v_def, v_pattern, replace(p_new, '\', '\\'), 'g');
END
$$;

-- The same in a policy's conditions.
CREATE FUNCTION pg_temp.patch_policy(p_table regclass, p_policy text, p_old text, p_new text) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_using text;
  v_check text;
  v_pattern text := regexp_replace(regexp_replace(p_old, '([\\.\[\](){}*+?^$|])', '\\\1', 'g'), '\s+', '\\s+', 'g');
BEGIN
  SELECT pg_get_expr(p.polqual, p.polrelid), pg_get_expr(p.polwithcheck, p.polrelid) INTO v_using, v_check
  FROM pg_policy p WHERE p.polrelid = p_table AND p.polname = p_policy;
  IF NOT FOUND OR NOT (coalesce(v_using, '') || ' ' || coalesce(v_check, '')) ~ v_pattern THEN
    RAISE EXCEPTION 'policy % on % holds no "%"', p_policy, p_table, p_old;
  END IF;
  IF v_using IS NOT NULL THEN
    EXECUTE format('ALTER POLICY %I ON %s USING (%s)', p_policy, p_table, regexp_replace(v_using, v_pattern, p_new, 'g'));
  END IF;
  IF v_check IS NOT NULL THEN
    EXECUTE format('ALTER POLICY %I ON %s WITH CHECK (%s)', p_policy, p_table,
                   regexp_replace(v_check, v_pattern, p_new, 'g'));
  END IF;
END
$$;

-- The match-day procedures' refusal, asked of the rulebook for one action in one game.
CREATE FUNCTION quorvel.require_may(p_action text, p_game_id uuid) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT coalesce(quorvel.may(p_action, NULL, p_game_id), false) THEN
    RAISE EXCEPTION 'Permission denied for game %', p_game_id
      USING ERRCODE = '42501', HINT = 'Required: ' || p_action;
  END IF;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.require_may(text, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.require_may(text, uuid) TO anon, authenticated, service_role;

-- The older key helpers, where something still asks them, answer from the writing keys.
CREATE OR REPLACE FUNCTION quorvel.has_permission(p_organization_id uuid, p_key text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR coalesce((SELECT quorvel.keys_grant_any(quorvel.writing_permission_keys(m.id), ARRAY[p_key], m.member_number)
                   FROM public.members m WHERE m.id = quorvel.current_member_id(p_organization_id)), false)
$$;
CREATE OR REPLACE FUNCTION quorvel.has_game_permission(p_game_id uuid, p_key text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR coalesce((SELECT quorvel.may_write_with_any(NULL, p_game_id, ARRAY[p_key])), false)
$$;

-- Match state, events, tasks and units.
SELECT pg_temp.patch('public.apply_full_game_reset_mutation(text,uuid)',
  'quorvel.gameday_require_permission(p_game_id, quorvel.gameday_time_control_keys() || ''can_delete_gameday''::text)',
  'quorvel.require_may(''fullGameReset'', p_game_id)');
SELECT pg_temp.patch(p.oid::regprocedure, 'quorvel.gameday_require_permission(p_game_id, quorvel.gameday_time_control_keys())',
                     format('quorvel.require_may(%L, p_game_id)', a))
FROM (VALUES ('apply_game_time_setup_mutation', 'setGameTimeSetup'), ('apply_gameday_phase_mutation', 'applyPhaseMutation'),
             ('gameday_phase_step', 'applyPhaseMutation')) AS f (fn, a)
JOIN pg_proc p ON p.proname = f.fn;
SELECT pg_temp.patch(p.oid::regprocedure, 'quorvel.gameday_require_permission(p_game_id, quorvel.gameday_log_event_keys())',
                     format('quorvel.require_may(%L, p_game_id)', a))
FROM (VALUES ('apply_gameday_goal_mutation', 'applyGoalMutation'),
             ('apply_gameday_penalty_score_mutation', 'updatePenaltyScore'),
             ('apply_gameday_score_correction', 'applyScoreCorrection')) AS f (fn, a)
JOIN pg_proc p ON p.proname = f.fn;
SELECT pg_temp.patch(p.oid::regprocedure, 'quorvel.gameday_require_permission(p_game_id, quorvel.gameday_radio_keys())',
                     format('quorvel.require_may(%L, p_game_id)', a))
FROM (VALUES ('apply_game_unit_assignment_mutation', 'assignGameUnits'),
             ('apply_game_unit_layout_mutation', 'saveGameUnitLayout')) AS f (fn, a)
JOIN pg_proc p ON p.proname = f.fn;
SELECT pg_temp.patch('public.apply_game_todo_upsert_mutation(text,uuid,text,uuid,boolean,boolean,uuid,integer)',
  'quorvel.gameday_require_permission(p_game_id, quorvel.gameday_todo_edit_keys())',
  'quorvel.require_may(''upsertGameTodo'', p_game_id)', 2);
SELECT pg_temp.patch('public.update_structured_event_time(uuid,timestamptz)',
  'quorvel.gameday_require_permission(v_log.game_id, quorvel.gameday_time_control_keys()
     || ARRAY[''can_edit_protocol'', ''gameday_protocol_edit''])',
  'quorvel.require_may(''updateStructuredEventTime'', v_log.game_id)');
SELECT pg_temp.patch('public.transition_cup_game_phase(uuid,text,text,timestamptz,text,text,uuid)',
  'quorvel.has_any_game_permission(
       p_game_id, ''{game_manage_data,can_start_gameday,gameday_settings,gameday_protocol_edit}'')',
  'coalesce(quorvel.may(''procedure:transition_cup_game_phase'', NULL, p_game_id), false)');
SELECT pg_temp.patch('public.create_two_leg_game_tie(uuid,uuid,uuid,jsonb,jsonb,text)',
  'quorvel.has_permission(p_organization_id, ''game_manage_data'')',
  'coalesce(quorvel.may(''createTwoLegGameTie'', p_organization_id, NULL), false)');
-- The home map's coordinates are the stadium managers'.
SELECT pg_temp.patch('public.apply_stadium_coordinate_mutation(text,uuid,uuid,boolean,text,uuid,uuid,double precision,double precision,integer,boolean)',
  'quorvel.has_permission(p_organization_id, ''stadium_manage'')',
  'coalesce(quorvel.may(''write:stadium_maps'', p_organization_id, NULL), false)');

-- A guest's check-in is logged with its own member row as the actor.
SELECT pg_temp.patch('public.apply_position_checkin_mutation(text,uuid,uuid,uuid,uuid,boolean,timestamptz,integer,uuid,text,text)',
  'v_actor := quorvel.current_member_id(v_org);',
  'v_actor := coalesce(quorvel.current_member_id(v_org),
                     (SELECT k.member_id FROM quorvel.my_guest_game_keys() k WHERE k.game_id = p_game_id
                      ORDER BY k.member_id LIMIT 1));');

-- The audit trail, by its read action within the game scope.
SELECT pg_temp.patch(p.oid::regprocedure, 'quorvel.has_game_permission(p_game_id, ''game_audit_view'')',
                     'coalesce(quorvel.may(''read:audit'', NULL, p_game_id), false)')
FROM pg_proc p WHERE p.proname IN ('can_view_game_audit', 'list_game_audit') AND p.pronamespace = 'public'::regnamespace;

-- Pushes by their kind's row.
SELECT pg_temp.patch('quorvel.account_push_game_entry(jsonb)',
  'quorvel.gameday_has_any_permission(v_game.id, CASE v_type
       WHEN ''gameday_protocol_entry'' THEN quorvel.gameday_log_event_keys()
       ELSE ARRAY[''gameday_chat''] END)',
  'coalesce(quorvel.may(''push:'' || CASE v_type WHEN ''gameday_protocol_entry'' THEN v_type ELSE ''gameday_chat'' END,
                        NULL, v_game.id), false)');
SELECT pg_temp.patch('quorvel.account_push_notification_club(jsonb)',
  'quorvel.gameday_has_any_permission(v_game.id, v_keys)',
  'coalesce(quorvel.may(''push:'' || CASE v_type WHEN ''org_notification'' THEN ''gameday_state'' ELSE v_type END,
                        NULL, v_game.id), false)');
-- "A member was added" is announced by a member manager only.
SELECT pg_temp.patch('quorvel.account_push_notification_club(jsonb)',
  'IF v_type = ''member_event'' THEN',
  'IF v_type = ''member_event'' THEN
    IF NOT coalesce(quorvel.may(''push:member_added'', v_org.id, NULL), false) THEN
      RETURN quorvel.account_error(403, ''MISSING_PERMISSION'');
    END IF;
    IF char_length(v_name) > 200 OR v_name ~ ''[[:cntrl:]]'' THEN
      RETURN quorvel.account_error(400, ''INVALID_PUSH_DATA'');
    END IF;');

-- A club's beta event: by its beta managers or the system administration.
SELECT pg_temp.patch('quorvel.account_push_notification_before_entries(jsonb)',
  'quorvel.is_system_administrator() OR (v_member IS NOT NULL AND quorvel.may_manage_beta(v_org.id))',
  'coalesce(quorvel.may(''push:beta_event'', v_org.id, NULL), false)');

-- Chat removal, roles, member management, beta features.
SELECT pg_temp.patch('quorvel.can_remove_chat_message(uuid,uuid)',
  'quorvel.gameday_has_any_permission(p_game_id, quorvel.action_role_keys(''deleteGameChatMessage''))',
  'coalesce(quorvel.may(''deleteGameChatMessage'', NULL, p_game_id), false)');
SELECT pg_temp.patch('quorvel.may_change_roles_of(uuid,uuid)',
  'quorvel.has_any_permission(p_organization_id, ''{settings_manage_roles,settings_manage_members}'')',
  'coalesce(quorvel.may(''assignRoleToMember'', p_organization_id, NULL), false)');
SELECT pg_temp.patch('quorvel.may_manage_beta(uuid)',
  'quorvel.has_any_permission(p_organization_id, ARRAY[''settings_manage_beta'', ''settings_manage_organization_data''])',
  'coalesce(quorvel.may(''procedure:redeem_beta_code'', p_organization_id, NULL), false)');
SELECT pg_temp.patch('public.replace_role_permissions(uuid,uuid[])',
  'quorvel.has_permission(v_org, ''settings_manage_roles'')',
  'coalesce(quorvel.may(''updateRole'', v_org, NULL), false)');
SELECT pg_temp.patch('public.delete_member(uuid)',
  'quorvel.has_permission(v_member.organization_id, ''settings_manage_members'')',
  'coalesce(quorvel.may(''procedure:delete_member'', v_member.organization_id, NULL), false)');
SELECT pg_temp.patch('public.update_member_email(uuid,text)',
  'quorvel.has_permission(v_member.organization_id, ''settings_manage_members'')',
  'coalesce(quorvel.may(''write:members'', v_member.organization_id, NULL), false)');
SELECT pg_temp.patch('quorvel.account_update_member_password(jsonb)',
  'quorvel.has_permission(v_member.organization_id, ''settings_manage_members'')',
  'coalesce(quorvel.may(''write:members'', v_member.organization_id, NULL), false)');
SELECT pg_temp.patch('quorvel.account_create_member(jsonb)',
  'quorvel.has_permission(v_org.id, ''settings_manage_members'')',
  'coalesce(quorvel.may(''write:members'', v_org.id, NULL), false)');
SELECT pg_temp.patch('quorvel.members_own_update_guard()',
  'quorvel.has_permission(OLD.organization_id, ''settings_manage_members'')',
  'coalesce(quorvel.may(''write:members'', OLD.organization_id, NULL), false)');

-- Guest management: the writes by their actions, the lists by their reads.
SELECT pg_temp.patch(p.oid::regprocedure, 'quorvel.may_manage_game_guests(p_game_id)',
                     format('coalesce(quorvel.may(%L, NULL, p_game_id), false)', a))
FROM (VALUES ('revoke_game_guest_access', 'procedure:revoke_game_guest_access'),
             ('send_game_member_invitation', 'procedure:send_game_member_invitation'),
             ('resolve_private_game_invite_target', 'procedure:resolve_private_game_invite_target'),
             ('list_game_guest_accesses', 'read:guest_access'),
             ('list_game_member_invitations', 'read:member_invitations')) AS f (fn, a)
JOIN pg_proc p ON p.proname = f.fn AND p.pronamespace = 'public'::regnamespace;
CREATE OR REPLACE FUNCTION quorvel.may_manage_game_guests(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(quorvel.may('write:game_invite_codes', NULL, p_game_id), false)
$$;
SELECT pg_temp.patch_policy('public.game_invite_codes', p,
  '(game_id IN ( SELECT quorvel.my_guest_staff_game_ids() AS my_guest_staff_game_ids))',
  'quorvel.may(''write:game_invite_codes''::text, NULL::uuid, game_id)')
FROM unnest(ARRAY['game_invite_codes_staff_insert', 'game_invite_codes_staff_update', 'game_invite_codes_staff_delete']) p;
SELECT pg_temp.patch_policy('public.game_invite_codes', 'game_invite_codes_staff_read',
  'quorvel.my_guest_staff_game_ids() AS my_guest_staff_game_ids',
  'quorvel.my_game_ids_for(''read:invite_codes''::text) AS my_game_ids_for');

-- Row rules that asked the older helpers.
SELECT pg_temp.patch_policy('public.game_todos', 'game_todos_delete',
  'quorvel.gameday_has_any_permission(game_id, ARRAY[''can_edit_todo''::text, ''gameday_todos''::text, ''game_manage_todos''::text])',
  'quorvel.may(''deleteGameTodo''::text, NULL::uuid, game_id)');
SELECT pg_temp.patch_policy('public.roles', p, 'quorvel.has_permission(organization_id, ''settings_manage_roles''::text)',
                            'quorvel.may(''createRole''::text, organization_id, NULL::uuid)')
FROM unnest(ARRAY['roles_write_insert', 'roles_write_update', 'roles_write_delete']) p;
SELECT pg_temp.patch_policy('public.role_permissions', p,
                            'quorvel.has_permission(r.organization_id, ''settings_manage_roles''::text)',
                            'quorvel.may(''updateRole''::text, r.organization_id, NULL::uuid)')
FROM unnest(ARRAY['role_permissions_write_insert', 'role_permissions_write_update', 'role_permissions_write_delete']) p;
SELECT pg_temp.patch_policy('public.member_role_game_scopes', p,
  'quorvel.has_any_permission(m.organization_id, ''{settings_manage_roles,settings_manage_members}''::text[])',
  'quorvel.may(''procedure:set_member_role_and_game_scope''::text, m.organization_id, NULL::uuid)')
FROM unnest(ARRAY['member_role_game_scopes_write_insert', 'member_role_game_scopes_write_update',
                  'member_role_game_scopes_write_delete']) p;
SELECT pg_temp.patch_policy('public.members', p, 'quorvel.has_permission(organization_id, ''settings_manage_members''::text)',
                            'quorvel.may(''write:members''::text, organization_id, NULL::uuid)')
FROM unnest(ARRAY['members_insert', 'members_update']) p;
SELECT pg_temp.patch_policy('public.organizations', 'organizations_update',
                            'quorvel.has_permission(id, ''settings_manage_organization_data''::text)',
                            'quorvel.may(''write:organizations''::text, id, NULL::uuid)');
SELECT pg_temp.patch_policy('public.organization_legal_document_acceptances', p,
                            'quorvel.has_permission(organization_id, ''settings_manage_organization_data''::text)',
                            'quorvel.may(''write:organizations''::text, organization_id, NULL::uuid)')
FROM unnest(ARRAY['org_acceptances_write_insert', 'org_acceptances_write_update', 'org_acceptances_write_delete']) p;
SELECT pg_temp.patch_policy('public.position_coordinates', p, 'quorvel.has_permission(map_id, ''stadium_manage''::text)',
                            'quorvel.may(''write:stadium_maps''::text, map_id, NULL::uuid)')
FROM unnest(ARRAY['position_coordinates_write_insert', 'position_coordinates_write_update',
                  'position_coordinates_write_delete']) p;

-- The storage write rules the rulebook's replaced: OR-ed with the newer ones, they let the
-- translated set write recordings, map images and instruction PDFs.
DROP POLICY audio_insert ON storage.objects;
DROP POLICY audio_update ON storage.objects;
DROP POLICY audio_delete ON storage.objects;
DROP POLICY images_insert ON storage.objects;
DROP POLICY images_update ON storage.objects;
DROP POLICY images_delete ON storage.objects;
DROP POLICY instructions_pdf_insert ON storage.objects;
DROP POLICY instructions_pdf_update ON storage.objects;
DROP POLICY instructions_pdf_delete ON storage.objects;
-- storage.can_write_audio and storage.can_read_audio stay, called by no rule: the storage read
-- rules' test compares with them as the former rules.
-- The older recording read rule, by the rulebook's read of recordings.
SELECT pg_temp.patch_policy('storage.objects', 'audio_read',
  'quorvel.my_game_ids_with_any(ARRAY[''gameday_protocol_edit''::text, ''game_manage_protocol''::text, ''gameday_protocol_view''::text]) AS my_game_ids_with_any',
  'quorvel.my_game_ids_for(''read:audio''::text) AS my_game_ids_for');
DROP FUNCTION storage.can_write_image(text);
DROP FUNCTION storage.can_write_instruction_pdf(text);

-- ---------------------------------------------------------------------------------------------
-- Reads by the game scope. The games a caller reads an action in as a guest.
CREATE FUNCTION quorvel.my_guest_game_ids_for(p_action text) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY SELECT DISTINCT k.game_id FROM quorvel.my_guest_game_keys() k
               WHERE k.key = ANY (quorvel.action_guest_keys(p_action));
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.my_guest_game_ids_for(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_game_ids_for(text) TO anon, authenticated, service_role;

-- Live positions: read with the right to see them, in the game scope, or as a guest whose code
-- grants it; the member's own row stays readable to it. Written as the realtime feed decides for
-- all subscribers at once: the members' set by the reading scopes, the guests' by the view of
-- guest keys and the rulebook's rows.
DROP POLICY member_live_locations_read ON public.member_live_locations;
CREATE POLICY member_live_locations_read ON public.member_live_locations FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR game_id IN (SELECT quorvel.my_game_ids_reading('read:live_locations')));
CREATE POLICY member_live_locations_guest_read ON public.member_live_locations FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids())
                       AND k.key IN (SELECT r.key FROM quorvel.action_rights r
                                     WHERE r.action = 'read:live_locations' AND r.holder = 'guest')));

-- A stopped share keeps its tombstone (devices drop the marker by it) but no position.
CREATE FUNCTION quorvel.forget_stopped_live_location() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF NEW.sync_deleted_at IS NOT NULL THEN
    NEW.latitude := 0;
    NEW.longitude := 0;
    NEW.norm_x := NULL;
    NEW.norm_y := NULL;
    NEW.accuracy := NULL;
    NEW.on_map := false;
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER forget_stopped_position BEFORE UPDATE ON public.member_live_locations
  FOR EACH ROW EXECUTE FUNCTION quorvel.forget_stopped_live_location();
UPDATE public.member_live_locations SET latitude = 0, longitude = 0, norm_x = NULL, norm_y = NULL, accuracy = NULL,
  on_map = false
WHERE sync_deleted_at IS NOT NULL AND (latitude <> 0 OR longitude <> 0 OR norm_x IS NOT NULL OR norm_y IS NOT NULL);

-- Stale positions are cleared by the server's own run, not by a member for others.
SELECT pg_temp.patch('public.cleanup_stale_live_locations(integer)',
  'BEGIN
  UPDATE public.member_live_locations l SET sync_deleted_at = now()',
  'BEGIN
  IF NOT coalesce(quorvel.may(''procedure:cleanup_stale_live_locations'', NULL, NULL), false) THEN
    RAISE EXCEPTION ''permission denied for the cleanup of live locations'' USING ERRCODE = ''42501'';
  END IF;
  UPDATE public.member_live_locations l SET sync_deleted_at = now()');
SELECT pg_temp.patch('public.cleanup_stale_live_locations(integer)',
  'AND quorvel.is_org_member(l.organization_id);', ';');

-- The radio log of a game is read and corrected within the game scope; a test recording (no
-- game) stays the club's.
CREATE FUNCTION quorvel.radio_session_in_my_scope(p_session_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role' OR EXISTS (
    SELECT 1 FROM public.radio_protocol_sessions s
    WHERE s.id = p_session_id AND (s.game_id IS NULL OR s.game_id IN (SELECT quorvel.my_scoped_game_ids())))
$$;
REVOKE EXECUTE ON FUNCTION quorvel.radio_session_in_my_scope(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.radio_session_in_my_scope(uuid) TO anon, authenticated, service_role;

DROP POLICY radio_sessions_read ON public.radio_protocol_sessions;
CREATE POLICY radio_sessions_read ON public.radio_protocol_sessions FOR SELECT
  USING (quorvel.radio_may('read:radio_protocol', organization_id)
         AND (game_id IS NULL OR (SELECT auth.role()) = 'service_role' OR game_id IN (SELECT quorvel.my_scoped_game_ids())));
SELECT pg_temp.patch_policy('public.radio_protocol_sessions', 'radio_sessions_update',
  'quorvel.radio_session_is_mine(id)',
  'quorvel.radio_session_is_mine(id) AND quorvel.radio_session_in_my_scope(id)');
SELECT pg_temp.patch_policy(t::regclass, p, 'quorvel.radio_may(''read:radio_protocol''::text, quorvel.radio_session_org(session_id))',
  'quorvel.radio_may(''read:radio_protocol''::text, quorvel.radio_session_org(session_id)) AND quorvel.radio_session_in_my_scope(session_id)')
FROM (VALUES ('public.radio_protocol_entries', 'radio_entries_read'),
             ('public.radio_protocol_segments', 'radio_segments_read')) AS r (t, p);
SELECT pg_temp.patch_policy('public.radio_protocol_entries', 'radio_entries_correct',
  'quorvel.radio_may(''write:radio_protocol_entries''::text, quorvel.radio_session_org(session_id))',
  'quorvel.radio_may(''write:radio_protocol_entries''::text, quorvel.radio_session_org(session_id)) AND quorvel.radio_session_in_my_scope(session_id)');
SELECT pg_temp.patch_policy('storage.objects', 'radio_audio_objects_read',
  'quorvel.radio_may(''read:radio_protocol''::text, storage.try_uuid((storage.foldername(name))[1]))',
  'quorvel.radio_may(''read:radio_protocol''::text, storage.try_uuid((storage.foldername(name))[1])) AND quorvel.radio_session_in_my_scope(storage.try_uuid((storage.foldername(name))[2]))');

-- A game's stadium maps and their positions: read with the check-ins, in the game scope, and by
-- the guests whose codes grant them.
SELECT pg_temp.patch_policy('public.game_stadium_maps', 'game_stadium_maps_read',
  'quorvel.my_game_ids() AS my_game_ids', 'quorvel.my_game_ids_for(''read:checkins''::text) AS my_game_ids_for');
SELECT pg_temp.patch_policy('public.game_stadium_map_positions', 'game_stadium_map_positions_read',
  'quorvel.my_game_ids() AS my_game_ids', 'quorvel.my_game_ids_for(''read:checkins''::text) AS my_game_ids_for');

-- ---------------------------------------------------------------------------------------------
-- Guests read what their game shows: its radio partners, and with the check-ins' keys the club's
-- positions, home map, coordinates and map images.
-- Written, as the live positions' guest rule, in the form the realtime feed decides for all
-- subscribers at once: the view of guest keys, the caller's member rows and the rulebook's rows
-- ("*" being any key a code grants).
CREATE POLICY units_guest_read ON public.units FOR SELECT
  USING (id IN (SELECT gu.unit_id FROM public.game_units gu
                WHERE gu.game_id IN (
                  SELECT k.game_id FROM quorvel.guest_game_keys k
                  WHERE k.member_id IN (SELECT quorvel.my_member_ids())
                    AND (k.key IN (SELECT r.key FROM quorvel.action_rights r
                                   WHERE r.action = 'read:units' AND r.holder = 'guest')
                         OR EXISTS (SELECT 1 FROM quorvel.action_rights r
                                    WHERE r.action = 'read:units' AND r.holder = 'guest' AND r.key = '*')))));
DO $$
DECLARE
  v record;
  v_clubs constant text :=
    '(SELECT g.organization_id FROM public.games g WHERE g.sync_deleted_at IS NULL AND g.id IN ('
    'SELECT k.game_id FROM quorvel.guest_game_keys k WHERE k.member_id IN (SELECT quorvel.my_member_ids()) '
    'AND k.key IN (SELECT r.key FROM quorvel.action_rights r WHERE r.action = ''read:checkins'' '
    'AND r.holder = ''guest'')))';
BEGIN
  FOR v IN SELECT * FROM (VALUES ('stadium_locations', 'organization_id'), ('stadium_maps', 'organization_id'),
                                 ('geo_stadium_maps', 'organization_id'), ('position_coordinates', 'map_id')) AS t (tab, col)
  LOOP
    EXECUTE format('CREATE POLICY %I ON public.%I FOR SELECT USING (%I IN %s)', v.tab || '_guest_read', v.tab, v.col,
                   v_clubs);
  END LOOP;
END
$$;
CREATE FUNCTION quorvel.my_guest_checkin_clubs() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY SELECT DISTINCT g.organization_id FROM public.games g
               WHERE g.id IN (SELECT quorvel.my_guest_game_ids_for('read:checkins')) AND g.sync_deleted_at IS NULL;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.my_guest_checkin_clubs() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_checkin_clubs() TO anon, authenticated, service_role;
-- The home map's image, and an away map's only of the guest's own game.
CREATE POLICY stadium_images_guest_read ON storage.objects FOR SELECT
  USING (bucket_id = 'images' AND coalesce(quorvel.stadium_object_club(name) IN (SELECT quorvel.my_guest_checkin_clubs())
                                          AND (quorvel.away_object_game(bucket_id, name) IS NULL
                                               OR quorvel.away_object_game(bucket_id, name) IN (
                                                    SELECT quorvel.my_guest_game_ids_for('read:checkins'))), false));

-- A narrowed game scope reaches open screens as a role change does.
ALTER PUBLICATION supabase_realtime ADD TABLE public.member_role_game_scopes;
ALTER TABLE public.member_role_game_scopes REPLICA IDENTITY FULL;

-- The older helpers nothing asks any more.
DROP FUNCTION quorvel.gameday_require_permission(uuid, text[]);
DROP FUNCTION quorvel.gameday_has_any_permission(uuid, text[]);
DROP FUNCTION quorvel.has_any_game_permission(uuid, text[]);
DROP FUNCTION quorvel.has_any_permission(uuid, text[]);
-- The guest management's games, as its read action gives them.
CREATE OR REPLACE FUNCTION quorvel.my_guest_staff_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN QUERY
      SELECT g.id FROM public.games g
      WHERE g.organization_id IN (SELECT quorvel.my_organization_ids()) AND g.sync_deleted_at IS NULL;
  ELSE
    RETURN QUERY SELECT * FROM quorvel.my_game_ids_for('read:invite_codes');
  END IF;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The support form's one-line fields carry no control characters: a line break in the reply
-- address or the name would forge lines ("Bcc:", "Account:") into the message support staff read.
SELECT pg_temp.patch('quorvel.account_send_contact_support_request(jsonb)',
  'IF v_message = '''' THEN
    RETURN quorvel.account_error(400, ''MESSAGE_REQUIRED'');
  END IF;',
  'IF v_message = '''' THEN
    RETURN quorvel.account_error(400, ''MESSAGE_REQUIRED'');
  END IF;
  IF v_name ~ ''[[:cntrl:]]'' THEN
    RETURN quorvel.account_error(400, ''INVALID_CONTACT_NAME'');
  END IF;
  IF v_email ~ ''[[:cntrl:]]'' THEN
    RETURN quorvel.account_error(400, ''INVALID_CONTACT_EMAIL'');
  END IF;
  IF concat(v_route, quorvel.account_text(p_body, ''organizationName''), quorvel.account_text(p_body, ''memberNumber''),
            quorvel.account_text(p_body, ''appVersion''), quorvel.account_text(p_body, ''platform'')) ~ ''[[:cntrl:]]'' THEN
    RETURN quorvel.account_error(400, ''INVALID_REQUEST_FIELD'');
  END IF;');

-- Every free text a client writes is bounded, as the radio log's are: names and titles to 200
-- characters, descriptions, notes and messages to 10,000. Checked for new writes; rows stored before
-- stay as they are.
DO $$
DECLARE
  v record;
BEGIN
  FOR v IN SELECT * FROM (VALUES
      ('units', 'name', 200), ('units', 'abbreviation', 200), ('units', 'default_responsible', 200),
      ('units', 'description', 10000),
      ('radio_partner_layouts', 'name', 200),
      ('stadium_locations', 'name', 200), ('stadium_locations', 'short_name', 200),
      ('stadium_locations', 'description', 10000),
      ('competitions', 'name', 200), ('game_seasons', 'season', 200),
      ('games', 'home_team', 200), ('games', 'guest_team', 200), ('games', 'home_abbreviation', 200),
      ('games', 'guest_abbreviation', 200), ('games', 'location', 200), ('games', 'referee', 200),
      ('games', 'assistant1', 200), ('games', 'assistant2', 200), ('games', 'fourth_official', 200),
      ('games', 'notes', 10000), ('games', 'gameday_comment', 10000),
      ('game_logs', 'message', 10000),
      ('game_chat_messages', 'member_name', 200), ('game_chat_messages', 'message', 10000),
      ('members', 'first_name', 200), ('members', 'last_name', 200), ('members', 'description', 10000),
      ('organizations', 'name', 200), ('organizations', 'abbreviation', 200),
      ('organizations', 'responsible_person', 200), ('organizations', 'stadium_name', 200),
      ('devices', 'device_name', 200)) AS t (tab, col, n)
  LOOP
    EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I CHECK (char_length(%I) <= %s) NOT VALID',
                   v.tab, v.tab || '_' || v.col || '_bounded', v.col, v.n);
  END LOOP;
END
$$;
