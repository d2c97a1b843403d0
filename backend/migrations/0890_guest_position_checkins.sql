-- A guest whose game grants "stadium_edit" checks positions in and out and clears the game's
-- position log, as the app offers it; the check-in call and the log's write rule ask the rulebook
-- instead of naming the stadium editor key themselves.
INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('togglePositionCheckin', 'guest', 'stadium_edit'),
  ('clearPositionCheckinLogs', 'guest', 'stadium_edit');
