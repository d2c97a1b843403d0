-- The radio log's actions have their rows in the rulebook: every member records and corrects, the
-- radio managers keep the radio names and voice profiles, and a session is deleted by its recorder
-- or by them.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('write:radio_protocol_sessions', 'write', true),
  ('write:radio_protocol_segments', 'write', true),
  ('write:radio_protocol_entries', 'write', true),
  ('write:radio_protocol_aliases', 'write', true),
  ('write:radio_protocol_voice_profiles', 'write', true),
  ('procedure:delete_radio_protocol', 'procedure', true),
  ('read:radio_protocol', 'read', false);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('write:radio_protocol_sessions', 'member', ''),
  ('write:radio_protocol_segments', 'member', ''),
  ('write:radio_protocol_entries', 'member', ''),
  ('write:radio_protocol_aliases', 'role', 'settings_manage_radio'),
  ('write:radio_protocol_voice_profiles', 'role', 'settings_manage_radio'),
  ('procedure:delete_radio_protocol', 'role', 'settings_manage_radio'),
  ('procedure:delete_radio_protocol', 'self', ''),
  ('read:radio_protocol', 'member', '');
