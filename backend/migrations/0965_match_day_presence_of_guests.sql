-- Presence on a match day is the caller's own row, written by the rulebook's
-- "write:member_gameday_presence": any member of the club within its game scope, or a guest of the
-- game, whose member row may belong to another club. The row's game must belong to the row's club.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('write:member_gameday_presence', 'write', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('write:member_gameday_presence', 'member', ''),
  ('write:member_gameday_presence', 'guest', '*');
