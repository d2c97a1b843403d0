-- The system administrator corrects clubs and people from the console: a club's name,
-- abbreviation, e-mail address and responsible person, a member's e-mail address and phone
-- number, and the removal of a member. The rulebook names it as a holder of these actions, and
-- the rules below ask the rulebook. The system organisation and its members stay out of reach, as
-- they stay out of the console's lists.
INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('updateOrganization', 'system_admin', ''),
  ('updateMember', 'system_admin', ''),
  ('deleteMember', 'system_admin', ''),
  ('procedure:delete_member', 'system_admin', '');
