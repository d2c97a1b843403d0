-- The screens ask the rulebook for what they offer besides the writes and reads it held: who opens
-- a game day, sees the stadium map and the live positions, reads a game's data, gives tasks to
-- others, changes a game's settings and competition, manages games from the home, and which
-- kinds of notification a member may switch. The same rows as the application's rulebook.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('read:gameday', 'read', false),
  ('read:stadium_map', 'read', false),
  ('read:member_live_locations', 'read', false),
  ('read:game_data', 'read', false),
  ('write:game_todo_assignee', 'write', true),
  ('write:game_settings', 'write', true),
  ('write:game_competition', 'write', true),
  ('read:game_management', 'read', false),
  ('read:gameday_notifications', 'read', false),
  ('read:protocol_notifications', 'read', false),
  ('read:chat_notifications', 'read', false),
  ('read:member_event_notifications', 'read', false)
ON CONFLICT (action) DO NOTHING;
INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('read:gameday', 'role', 'can_access_gameday'),
  ('read:gameday', 'role', 'gameday_stadium_view'),
  ('read:gameday', 'role', 'gameday_stadium_editor'),
  ('read:gameday', 'role', 'gameday_location_view'),
  ('read:gameday', 'role', 'gameday_location_share'),
  ('read:gameday', 'role', 'gameday_chat'),
  ('read:gameday', 'role', 'gameday_protocol_view'),
  ('read:gameday', 'role', 'gameday_protocol_edit'),
  ('read:gameday', 'role', 'gameday_settings'),
  ('read:gameday', 'role', 'gameday_todos'),
  ('read:gameday', 'role', 'can_configure_gametime'),
  ('read:gameday', 'role', 'can_log_events'),
  ('read:gameday', 'role', 'can_read_todo'),
  ('read:gameday', 'role', 'can_make_todo'),
  ('read:gameday', 'role', 'can_edit_todo'),
  ('read:gameday', 'role', 'can_read_protocol'),
  ('read:gameday', 'role', 'can_edit_protocol'),
  ('read:gameday', 'guest', '*'),
  ('read:stadium_map', 'role', 'gameday_stadium_view'),
  ('read:stadium_map', 'role', 'gameday_stadium_editor'),
  ('read:stadium_map', 'role', 'stadium_manage'),
  ('read:stadium_map', 'guest', 'stadium_view'),
  ('read:stadium_map', 'guest', 'stadium_edit'),
  ('read:member_live_locations', 'role', 'gameday_location_view'),
  ('read:member_live_locations', 'guest', 'location_view'),
  ('read:game_data', 'role', 'can_see_game_data'),
  ('read:game_data', 'role', 'game_manage_data'),
  ('read:game_data', 'guest', '*'),
  ('write:game_todo_assignee', 'role', 'game_assign_todos'),
  ('write:game_settings', 'role', 'game_manage_settings'),
  ('write:game_settings', 'guest', 'settings_manage'),
  ('write:game_competition', 'role', 'can_edit_competition'),
  ('read:game_management', 'role', 'game_manage_data'),
  ('read:game_management', 'role', 'game_manage_protocol'),
  ('read:game_management', 'role', 'game_manage_todos'),
  ('read:game_management', 'role', 'game_manage_radio'),
  ('read:game_management', 'role', 'game_manage_settings'),
  ('read:gameday_notifications', 'role', 'gameday_stadium_view'),
  ('read:gameday_notifications', 'role', 'gameday_protocol_view'),
  ('read:gameday_notifications', 'role', 'gameday_protocol_edit'),
  ('read:gameday_notifications', 'role', 'gameday_settings'),
  ('read:gameday_notifications', 'role', 'gameday_chat'),
  ('read:gameday_notifications', 'role', 'gameday_todos'),
  ('read:protocol_notifications', 'role', 'gameday_protocol_view'),
  ('read:protocol_notifications', 'role', 'gameday_protocol_edit'),
  ('read:protocol_notifications', 'role', 'game_manage_protocol'),
  ('read:chat_notifications', 'role', 'gameday_chat'),
  ('read:member_event_notifications', 'role', 'settings_manage_members')
ON CONFLICT DO NOTHING;

-- A member's game scope reaches its open screens as its roles do: through the realtime feed.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_publication_tables
                 WHERE pubname = 'supabase_realtime' AND schemaname = 'public'
                   AND tablename = 'member_role_game_scopes') THEN
    ALTER PUBLICATION supabase_realtime ADD TABLE public.member_role_game_scopes;
  END IF;
END
$$;
