-- The stadium maps have their rows in the rulebook: the stadium managers set up and remove the
-- club's home map (its row and its image under "stadium_maps/<club>/"); a game's away map, its
-- image and its game-specific instruction PDFs are written by the club's stadium managers or the
-- game's stadium editors. The table and storage rules ask the rulebook; actor and rights come
-- from the session.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('write:stadium_maps', 'write', true),
  ('write:game_stadium_maps', 'write', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('write:stadium_maps', 'role', 'stadium_manage'),
  ('write:game_stadium_maps', 'role', 'gameday_stadium_editor'),
  ('write:game_stadium_maps', 'role', 'stadium_manage');
