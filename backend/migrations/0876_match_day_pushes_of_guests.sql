-- A guest of a game announces what it may do there and hears what it may read there. It sends the
-- game-state push with game control, the game-day-finished push with game control, game data or
-- game settings, a protocol entry's push with the protocol edit key and a chat message's push with
-- the chat key; goals and check-ins stay the club's, as their writes do. It receives a game's
-- match-day pushes of the game it takes part in: a goal, a game state and the finished game day
-- with any access, a protocol entry with a protocol key, a chat message with the chat key and a
-- check-in with a check-in reading key. The rulebook's rows say which keys; the sender is the
-- guest's own member row in the game, as the session has it.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('push:gameday_protocol_entry', 'procedure', true),
  ('push:gameday_chat', 'procedure', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('push:gameday_state', 'guest', 'game_control'),
  ('push:gameday_finish', 'guest', 'game_control'),
  ('push:gameday_finish', 'guest', 'game_data_edit'),
  ('push:gameday_finish', 'guest', 'settings_manage'),
  ('push:gameday_protocol_entry', 'role', 'can_log_events'),
  ('push:gameday_protocol_entry', 'role', 'gameday_protocol_edit'),
  ('push:gameday_protocol_entry', 'guest', 'protocol_edit'),
  ('push:gameday_chat', 'role', 'gameday_chat'),
  ('push:gameday_chat', 'guest', 'chat');
