-- The instruction PDFs of the club's stadium positions have their rows in the rulebook: the
-- club's members read them, the stadium managers store and remove them. The bucket's write rule
-- for a club's own positions asks the rulebook; a game's away objects keep the game map's rule.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('write:instruction_pdf', 'write', true),
  ('read:instruction_pdf', 'read', false);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('write:instruction_pdf', 'role', 'stadium_manage'),
  ('read:instruction_pdf', 'member', '');
