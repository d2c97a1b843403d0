-- public.dashboard_dismissed_games

DROP POLICY IF EXISTS dashboard_dismissed_games_read ON public.dashboard_dismissed_games;
CREATE POLICY dashboard_dismissed_games_read ON public.dashboard_dismissed_games FOR SELECT
  USING (quorvel.is_own_user_identifier(organization_id, user_identifier));

DROP POLICY IF EXISTS dashboard_dismissed_games_insert ON public.dashboard_dismissed_games;
CREATE POLICY dashboard_dismissed_games_insert ON public.dashboard_dismissed_games FOR INSERT
  WITH CHECK (quorvel.can_dismiss_game(organization_id, game_id)
              AND quorvel.is_own_user_identifier(organization_id, user_identifier));

DROP POLICY IF EXISTS dashboard_dismissed_games_update ON public.dashboard_dismissed_games;
CREATE POLICY dashboard_dismissed_games_update ON public.dashboard_dismissed_games FOR UPDATE
  USING (quorvel.is_own_user_identifier(organization_id, user_identifier))
  WITH CHECK (quorvel.can_dismiss_game(organization_id, game_id)
              AND quorvel.is_own_user_identifier(organization_id, user_identifier));

DROP POLICY IF EXISTS dashboard_dismissed_games_delete ON public.dashboard_dismissed_games;
CREATE POLICY dashboard_dismissed_games_delete ON public.dashboard_dismissed_games FOR DELETE
  USING (quorvel.is_own_user_identifier(organization_id, user_identifier)
         AND coalesce(quorvel.may('undismissGame', NULL, game_id), false));

-- public.game_chat_messages

DROP POLICY IF EXISTS game_chat_messages_read ON public.game_chat_messages;
CREATE POLICY game_chat_messages_read ON public.game_chat_messages FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:chat'::text) AS my_game_ids_for))));

DROP POLICY IF EXISTS game_chat_messages_insert ON public.game_chat_messages;
CREATE POLICY game_chat_messages_insert ON public.game_chat_messages FOR INSERT
  WITH CHECK (quorvel.may('createGameChatMessage', NULL, game_id) AND quorvel.is_own_chat_member(game_id, member_id));

DROP POLICY IF EXISTS game_chat_messages_update ON public.game_chat_messages;
CREATE POLICY game_chat_messages_update ON public.game_chat_messages FOR UPDATE
  USING (quorvel.is_own_chat_member(game_id, member_id))
  WITH CHECK (quorvel.is_own_chat_member(game_id, member_id));

DROP POLICY IF EXISTS game_chat_messages_delete ON public.game_chat_messages;
CREATE POLICY game_chat_messages_delete ON public.game_chat_messages FOR DELETE
  USING (quorvel.can_remove_chat_message(game_id, member_id));

-- ---------------------------------------------------------------------------------------------
-- The chat: a guest with the chat key reads it and writes as itself.
DROP POLICY IF EXISTS game_chat_messages_guest_read ON public.game_chat_messages;
CREATE POLICY game_chat_messages_guest_read ON public.game_chat_messages FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['chat'])));

DROP POLICY IF EXISTS game_chat_messages_guest_insert ON public.game_chat_messages;
CREATE POLICY game_chat_messages_guest_insert ON public.game_chat_messages FOR INSERT
  WITH CHECK (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['chat'])));

DROP POLICY IF EXISTS game_chat_messages_guest_update ON public.game_chat_messages;
CREATE POLICY game_chat_messages_guest_update ON public.game_chat_messages FOR UPDATE
  USING (member_id = quorvel.guest_member_with_any(game_id, ARRAY['chat']))
  WITH CHECK (member_id = quorvel.guest_member_with_any(game_id, ARRAY['chat']));

DROP POLICY IF EXISTS game_chat_messages_guest_delete ON public.game_chat_messages;
CREATE POLICY game_chat_messages_guest_delete ON public.game_chat_messages FOR DELETE
  USING (member_id = quorvel.guest_member_with_any(game_id, ARRAY['chat']));

DROP POLICY IF EXISTS game_chat_messages_system_admin_read ON public.game_chat_messages;
CREATE POLICY game_chat_messages_system_admin_read ON public.game_chat_messages FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.game_chat_read_status

DROP POLICY IF EXISTS game_chat_read_status_read ON public.game_chat_read_status;
CREATE POLICY game_chat_read_status_read ON public.game_chat_read_status FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (message_id IN ( SELECT c.id
   FROM game_chat_messages c
  WHERE (c.game_id IN ( SELECT quorvel.my_game_ids_for('read:chat'::text) AS my_game_ids_for))))));

-- A member marks only for itself.
DROP POLICY IF EXISTS game_chat_read_status_insert ON public.game_chat_read_status;
CREATE POLICY game_chat_read_status_insert ON public.game_chat_read_status FOR INSERT
  WITH CHECK (quorvel.is_own_chat_member(quorvel.chat_message_game(message_id), member_id));

DROP POLICY IF EXISTS game_chat_read_status_update ON public.game_chat_read_status;
CREATE POLICY game_chat_read_status_update ON public.game_chat_read_status FOR UPDATE
  USING (quorvel.is_own_chat_member(quorvel.chat_message_game(message_id), member_id))
  WITH CHECK (quorvel.is_own_chat_member(quorvel.chat_message_game(message_id), member_id));

DROP POLICY IF EXISTS game_chat_read_status_delete ON public.game_chat_read_status;
CREATE POLICY game_chat_read_status_delete ON public.game_chat_read_status FOR DELETE
  USING (quorvel.is_own_chat_member(quorvel.chat_message_game(message_id), member_id)
         OR EXISTS (SELECT 1 FROM public.game_chat_messages c
                    WHERE c.id = message_id AND quorvel.can_remove_chat_message(c.game_id, c.member_id)));

DROP POLICY IF EXISTS game_chat_read_status_guest_read ON public.game_chat_read_status;
CREATE POLICY game_chat_read_status_guest_read ON public.game_chat_read_status FOR SELECT
  USING (message_id IN (SELECT c.id FROM public.game_chat_messages c
                        WHERE c.game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['chat']))));

DROP POLICY IF EXISTS game_chat_read_status_guest_insert ON public.game_chat_read_status;
CREATE POLICY game_chat_read_status_guest_insert ON public.game_chat_read_status FOR INSERT
  WITH CHECK (member_id = quorvel.guest_member_with_any(quorvel.chat_message_game(message_id), ARRAY['chat']));

DROP POLICY IF EXISTS game_chat_read_status_guest_update ON public.game_chat_read_status;
CREATE POLICY game_chat_read_status_guest_update ON public.game_chat_read_status FOR UPDATE
  USING (member_id = quorvel.guest_member_with_any(quorvel.chat_message_game(message_id), ARRAY['chat']))
  WITH CHECK (member_id = quorvel.guest_member_with_any(quorvel.chat_message_game(message_id), ARRAY['chat']));

-- public.game_files

DROP POLICY IF EXISTS game_files_insert ON public.game_files;
CREATE POLICY game_files_insert ON public.game_files FOR INSERT
  WITH CHECK (quorvel.can_write_protocol(game_id) AND quorvel.is_own_file_creator(game_id, created_by)
              AND quorvel.is_log_of_game(game_id, game_log_id));

DROP POLICY IF EXISTS game_files_update ON public.game_files;
CREATE POLICY game_files_update ON public.game_files FOR UPDATE
  USING (quorvel.can_write_protocol(game_id))
  WITH CHECK (quorvel.can_write_protocol(game_id) AND quorvel.is_own_file_creator(game_id, created_by)
              AND quorvel.is_log_of_game(game_id, game_log_id));

DROP POLICY IF EXISTS game_files_delete ON public.game_files;
CREATE POLICY game_files_delete ON public.game_files FOR DELETE USING (quorvel.can_write_protocol(game_id));

DROP POLICY IF EXISTS game_files_guest_read ON public.game_files;
CREATE POLICY game_files_guest_read ON public.game_files FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['protocol_view', 'protocol_edit'])));

DROP POLICY IF EXISTS game_files_guest_insert ON public.game_files;
CREATE POLICY game_files_guest_insert ON public.game_files FOR INSERT
  WITH CHECK (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit']))
              AND (created_by = auth.uid() OR created_by = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']))
              AND quorvel.is_own_guest_entry(game_id, game_log_id));

DROP POLICY IF EXISTS game_files_guest_update ON public.game_files;
CREATE POLICY game_files_guest_update ON public.game_files FOR UPDATE
  USING (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit']))
         AND (created_by = auth.uid() OR created_by = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit'])))
  WITH CHECK ((created_by = auth.uid() OR created_by = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']))
              AND quorvel.is_own_guest_entry(game_id, game_log_id));

DROP POLICY IF EXISTS game_files_read ON public.game_files;
CREATE POLICY game_files_read ON public.game_files FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:photos'::text) AS my_game_ids_for))));

DROP POLICY IF EXISTS game_files_system_admin_read ON public.game_files;
CREATE POLICY game_files_system_admin_read ON public.game_files FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.game_log_audio

-- Two read rules whose cost grew with the club rather than with the rows read, each with the very
-- same visibility:
--   game_log_audio   the set of every log entry of the caller's games was built for each read
--                    (tens of thousands of ids for a few recordings); now each recording looks up
--                    its own entry by key.
--   guest staff      the staff's games asked quorvel.has_game_permission twice for every game of
--                    the caller's clubs; now the rights are decided once per club
--                    (quorvel.my_game_ids_with_any), which is the same set of games.
DROP POLICY IF EXISTS game_log_audio_read ON public.game_log_audio;
CREATE POLICY game_log_audio_read ON public.game_log_audio FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (EXISTS ( SELECT 1
   FROM game_logs l
  WHERE ((l.id = game_log_audio.game_log_id) AND (l.game_id IN ( SELECT quorvel.my_game_ids_for('read:audio'::text) AS my_game_ids_for)))))));

DROP POLICY IF EXISTS game_log_audio_insert ON public.game_log_audio;
CREATE POLICY game_log_audio_insert ON public.game_log_audio FOR INSERT
  WITH CHECK (quorvel.can_write_protocol(quorvel.game_of_log(game_log_id)));

DROP POLICY IF EXISTS game_log_audio_update ON public.game_log_audio;
CREATE POLICY game_log_audio_update ON public.game_log_audio FOR UPDATE
  USING (quorvel.can_write_protocol(quorvel.game_of_log(game_log_id)))
  WITH CHECK (quorvel.can_write_protocol(quorvel.game_of_log(game_log_id)));

DROP POLICY IF EXISTS game_log_audio_delete ON public.game_log_audio;
CREATE POLICY game_log_audio_delete ON public.game_log_audio FOR DELETE
  USING (quorvel.can_write_protocol(quorvel.game_of_log(game_log_id)));

DROP POLICY IF EXISTS game_log_audio_guest_read ON public.game_log_audio;
CREATE POLICY game_log_audio_guest_read ON public.game_log_audio FOR SELECT
  USING (EXISTS (SELECT 1 FROM public.game_logs l
                 WHERE l.id = game_log_audio.game_log_id
                   AND l.game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['protocol_view', 'protocol_edit']))));

DROP POLICY IF EXISTS game_log_audio_guest_insert ON public.game_log_audio;
CREATE POLICY game_log_audio_guest_insert ON public.game_log_audio FOR INSERT
  WITH CHECK (quorvel.game_of_log(game_log_id) IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])));

DROP POLICY IF EXISTS game_log_audio_guest_update ON public.game_log_audio;
CREATE POLICY game_log_audio_guest_update ON public.game_log_audio FOR UPDATE
  USING (quorvel.game_of_log(game_log_id) IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])))
  WITH CHECK (quorvel.game_of_log(game_log_id) IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])));

DROP POLICY IF EXISTS game_log_audio_system_admin_read ON public.game_log_audio;
CREATE POLICY game_log_audio_system_admin_read ON public.game_log_audio FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.game_logs

DROP POLICY IF EXISTS game_logs_read ON public.game_logs;
CREATE POLICY game_logs_read ON public.game_logs FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR game_id IN (SELECT quorvel.my_game_ids_reading('read:protocol')));

DROP POLICY IF EXISTS game_logs_insert ON public.game_logs;
CREATE POLICY game_logs_insert ON public.game_logs FOR INSERT
  WITH CHECK (quorvel.can_write_protocol(game_id) AND quorvel.is_own_member_for_game(game_id, member_id));

DROP POLICY IF EXISTS game_logs_update ON public.game_logs;
CREATE POLICY game_logs_update ON public.game_logs FOR UPDATE
  USING (quorvel.can_write_protocol(game_id))
  WITH CHECK (quorvel.can_write_protocol(game_id) AND quorvel.is_member_of_game_org(game_id, member_id));

-- ---------------------------------------------------------------------------------------------
-- The protocol: entries, their photos and their recordings.
DROP POLICY IF EXISTS game_logs_guest_read ON public.game_logs;
CREATE POLICY game_logs_guest_read ON public.game_logs FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['protocol_view', 'protocol_edit'])));

-- A guest adds entries as itself and changes only its own.
DROP POLICY IF EXISTS game_logs_guest_insert ON public.game_logs;
CREATE POLICY game_logs_guest_insert ON public.game_logs FOR INSERT
  WITH CHECK (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit']))
              AND member_id IS NOT NULL AND member_id = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']));

DROP POLICY IF EXISTS game_logs_guest_update ON public.game_logs;
CREATE POLICY game_logs_guest_update ON public.game_logs FOR UPDATE
  USING (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit']))
         AND member_id = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']))
  WITH CHECK (member_id IS NOT NULL AND member_id = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']));

DROP POLICY IF EXISTS game_logs_system_admin_read ON public.game_logs;
CREATE POLICY game_logs_system_admin_read ON public.game_logs FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.game_seasons

DROP POLICY IF EXISTS game_seasons_read ON public.game_seasons;
CREATE POLICY game_seasons_read ON public.game_seasons FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS game_seasons_write_insert ON public.game_seasons;
CREATE POLICY game_seasons_write_insert ON public.game_seasons FOR INSERT
  WITH CHECK (quorvel.may('createGameSeason'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS game_seasons_write_update ON public.game_seasons;
CREATE POLICY game_seasons_write_update ON public.game_seasons FOR UPDATE
  USING (quorvel.may('createGameSeason'::text, organization_id, NULL::uuid))
  WITH CHECK (quorvel.may('createGameSeason'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS game_seasons_write_delete ON public.game_seasons;
CREATE POLICY game_seasons_write_delete ON public.game_seasons FOR DELETE
  USING (quorvel.may('createGameSeason'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS game_seasons_system_admin_read ON public.game_seasons;
CREATE POLICY game_seasons_system_admin_read ON public.game_seasons FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.game_ties

-- Created only through create_two_leg_game_tie.
DROP POLICY IF EXISTS game_ties_read ON public.game_ties;
CREATE POLICY game_ties_read ON public.game_ties FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

-- public.game_todos

-- The club's tasks with a task read key (private ones as before: their creator, their assignee and
-- the game's administrators); a member's own tasks in every game it reads.
DROP POLICY IF EXISTS game_todos_read ON public.game_todos;
CREATE POLICY game_todos_read ON public.game_todos FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR (game_id IN (SELECT quorvel.my_game_ids_reading('read:tasks'))
             AND (NOT is_private OR quorvel.can_see_game_todo(game_id, is_private, created_by_member_id,
                                                              assigned_member_id)))
         OR (game_id IN (SELECT quorvel.my_game_ids_reading('read:games'))
             AND (created_by_member_id IN (SELECT quorvel.my_member_ids())
                  OR assigned_member_id IN (SELECT quorvel.my_member_ids()))));

-- Tasks are created and changed only through apply_game_todo_upsert_mutation; deletes become
-- tombstones (see soft_delete_row).
DROP POLICY IF EXISTS game_todos_delete ON public.game_todos;
CREATE POLICY game_todos_delete ON public.game_todos FOR DELETE
  USING ((quorvel.may('deleteGameTodo'::text, NULL::uuid, game_id) AND quorvel.can_see_game_todo(game_id, is_private, created_by_member_id, assigned_member_id)));

-- ---------------------------------------------------------------------------------------------
-- Tasks: read with any task key, private ones only when the guest made them or holds them.
DROP POLICY IF EXISTS game_todos_guest_read ON public.game_todos;
CREATE POLICY game_todos_guest_read ON public.game_todos FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['todos_view', 'todos_create', 'todos_edit']))
         AND (NOT is_private OR created_by_member_id IN (SELECT quorvel.my_member_ids())
              OR assigned_member_id IN (SELECT quorvel.my_member_ids())));

DROP POLICY IF EXISTS game_todos_guest_delete ON public.game_todos;
CREATE POLICY game_todos_guest_delete ON public.game_todos FOR DELETE
  USING (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['todos_edit']))
         AND (NOT is_private OR created_by_member_id IN (SELECT quorvel.my_member_ids())
              OR assigned_member_id IN (SELECT quorvel.my_member_ids())));

DROP POLICY IF EXISTS game_todos_system_admin_read ON public.game_todos;
CREATE POLICY game_todos_system_admin_read ON public.game_todos FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.game_unit_layouts

DROP POLICY IF EXISTS game_unit_layouts_read ON public.game_unit_layouts;
CREATE POLICY game_unit_layouts_read ON public.game_unit_layouts FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:units'::text) AS my_game_ids_for))));

DROP POLICY IF EXISTS game_unit_layouts_guest_read ON public.game_unit_layouts;
CREATE POLICY game_unit_layouts_guest_read ON public.game_unit_layouts FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k WHERE k.member_id IN (SELECT quorvel.my_member_ids())));

-- public.game_units

-- Written only through the assignment and layout procedures.
DROP POLICY IF EXISTS game_units_read ON public.game_units;
CREATE POLICY game_units_read ON public.game_units FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:units'::text) AS my_game_ids_for))));

-- ---------------------------------------------------------------------------------------------
-- The game's units and their layout, which every page of the game names, for any guest key; the
-- check-ins for the stadium and position keys.
DROP POLICY IF EXISTS game_units_guest_read ON public.game_units;
CREATE POLICY game_units_guest_read ON public.game_units FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k WHERE k.member_id IN (SELECT quorvel.my_member_ids())));

DROP POLICY IF EXISTS game_units_system_admin_read ON public.game_units;
CREATE POLICY game_units_system_admin_read ON public.game_units FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.games

-- The guests' own rules (games_guest_read, game_logs_guest_read, game_todos_guest_read) stay.
DROP POLICY IF EXISTS games_read ON public.games;
CREATE POLICY games_read ON public.games FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR organization_id IN (SELECT quorvel.my_club_ids_reading('read:games'))
         OR (organization_id, id) IN (SELECT s.organization_id, s.game_id
                                      FROM quorvel.my_selected_games_reading('read:games') s));

DROP POLICY IF EXISTS games_insert ON public.games;
CREATE POLICY games_insert ON public.games FOR INSERT WITH CHECK (quorvel.may('createGame', organization_id, NULL));

-- A guest changes its game's row and leaves it in its club; a member as before.
DROP POLICY IF EXISTS games_update ON public.games;
CREATE POLICY games_update ON public.games FOR UPDATE
  USING (quorvel.may('updateGame', NULL, id))
  WITH CHECK (quorvel.may('updateGame', organization_id, NULL)
              OR (quorvel.guest_may('updateGame', id) AND organization_id = quorvel.game_organization(id)));

DROP POLICY IF EXISTS games_guest_read ON public.games;
CREATE POLICY games_guest_read ON public.games FOR SELECT
  USING (id IN (SELECT quorvel.my_guest_game_ids()));

DROP POLICY IF EXISTS games_departed_guest_read ON public.games;
CREATE POLICY games_departed_guest_read ON public.games FOR SELECT
  USING (id IN (SELECT quorvel.my_departed_guest_games()));

DROP POLICY IF EXISTS games_system_admin_read ON public.games;
CREATE POLICY games_system_admin_read ON public.games FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.member_gameday_presence

DROP POLICY IF EXISTS member_gameday_presence_read ON public.member_gameday_presence;
CREATE POLICY member_gameday_presence_read ON public.member_gameday_presence FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

-- One rule per writing command: a rule FOR ALL would also be asked for every row a member reads.
DROP POLICY IF EXISTS member_gameday_presence_insert ON public.member_gameday_presence;
CREATE POLICY member_gameday_presence_insert ON public.member_gameday_presence FOR INSERT
  WITH CHECK (quorvel.may_write_gameday_presence(member_id, organization_id, game_id));

DROP POLICY IF EXISTS member_gameday_presence_update ON public.member_gameday_presence;
CREATE POLICY member_gameday_presence_update ON public.member_gameday_presence FOR UPDATE
  USING (quorvel.may_write_gameday_presence(member_id, organization_id, game_id))
  WITH CHECK (quorvel.may_write_gameday_presence(member_id, organization_id, game_id));

DROP POLICY IF EXISTS member_gameday_presence_delete ON public.member_gameday_presence;
CREATE POLICY member_gameday_presence_delete ON public.member_gameday_presence FOR DELETE
  USING (quorvel.may_write_gameday_presence(member_id, organization_id, game_id));

-- A guest reads back its own rows (an upsert meets the row it wrote before), not the club's.
DROP POLICY IF EXISTS member_gameday_presence_read_own ON public.member_gameday_presence;
CREATE POLICY member_gameday_presence_read_own ON public.member_gameday_presence FOR SELECT
  USING (member_id IN (SELECT quorvel.my_member_ids()));

DROP POLICY IF EXISTS member_gameday_presence_write_insert ON public.member_gameday_presence;
CREATE POLICY member_gameday_presence_write_insert ON public.member_gameday_presence FOR INSERT
  WITH CHECK ((quorvel.is_own_member(member_id, organization_id) AND (EXISTS ( SELECT 1
   FROM games g
  WHERE ((g.id = member_gameday_presence.game_id) AND (g.organization_id = g.organization_id))))));

DROP POLICY IF EXISTS member_gameday_presence_write_update ON public.member_gameday_presence;
CREATE POLICY member_gameday_presence_write_update ON public.member_gameday_presence FOR UPDATE
  USING (quorvel.is_own_member(member_id, organization_id))
  WITH CHECK ((quorvel.is_own_member(member_id, organization_id) AND (EXISTS ( SELECT 1
   FROM games g
  WHERE ((g.id = member_gameday_presence.game_id) AND (g.organization_id = g.organization_id))))));

DROP POLICY IF EXISTS member_gameday_presence_write_delete ON public.member_gameday_presence;
CREATE POLICY member_gameday_presence_write_delete ON public.member_gameday_presence FOR DELETE
  USING (quorvel.is_own_member(member_id, organization_id));
