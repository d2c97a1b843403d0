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
