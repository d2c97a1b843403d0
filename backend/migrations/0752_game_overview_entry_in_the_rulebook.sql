-- The drawer's game overview entry is a read of its own in the rulebook: the keys that show the
-- club's games in the menu, the game management, protocol and task keys ("gameday_protocol" of the
-- older list is no key of the catalogue and is left out).
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('read:game_overview', 'read', false);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('read:game_overview', 'role', 'game_manage_data'),
  ('read:game_overview', 'role', 'game_manage_protocol'),
  ('read:game_overview', 'role', 'game_manage_todos'),
  ('read:game_overview', 'role', 'game_manage_radio'),
  ('read:game_overview', 'role', 'game_manage_settings'),
  ('read:game_overview', 'role', 'can_see_games_in_menu'),
  ('read:game_overview', 'role', 'can_see_game_data'),
  ('read:game_overview', 'role', 'can_edit_game_data'),
  ('read:game_overview', 'role', 'can_add_game'),
  ('read:game_overview', 'role', 'can_read_protocol'),
  ('read:game_overview', 'role', 'can_edit_protocol'),
  ('read:game_overview', 'role', 'can_export_protocol_pdf'),
  ('read:game_overview', 'role', 'can_read_todo'),
  ('read:game_overview', 'role', 'can_make_todo'),
  ('read:game_overview', 'role', 'can_edit_todo'),
  ('read:game_overview', 'role', 'gameday_todos');
