-- The inbox, the notification switches and the two new pushes have their rows in the rulebook. The
-- member-removed push asks it for its key.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('push:game_invitation', 'procedure', true),
  ('push:member_removed', 'procedure', true),
  ('write:member_notifications', 'write', true),
  ('write:notification_preferences', 'write', true),
  ('read:member_notifications', 'read', false);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('push:game_invitation', 'role', 'game_manage_settings'),
  ('push:game_invitation', 'role', 'game_manage_data'),
  ('push:member_removed', 'role', 'settings_manage_members'),
  ('write:member_notifications', 'member', ''),
  ('write:notification_preferences', 'member', ''),
  ('read:member_notifications', 'member', '');
