-- A new protocol entry and a new match-day chat message announce themselves to the club. Each push
-- names an entry or message that exists in the named game and that the signed-in member may have
-- written: an entry for the right to log events, a message for the chat right (and only one's own
-- message). The actor, the game name, the unit and the text preview are the server's; of the body
-- only the ids and the event type count.
ALTER TABLE quorvel.push_notifications DROP CONSTRAINT push_notifications_kind_check;

ALTER TABLE quorvel.push_notifications ADD CONSTRAINT push_notifications_kind_check
  CHECK (kind IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'gameday_finish', 'member_event',
                  'beta_event', 'gameday_protocol_entry', 'gameday_chat'));

INSERT INTO quorvel.push_texts (kind, event, language, title, body) VALUES
  ('gameday_protocol_entry', '', 'de', 'Neuer Protokolleintrag', '{game}: {unit}'),
  ('gameday_protocol_entry', '', 'en', 'New protocol entry', '{game}: {unit}'),
  ('gameday_chat', '', 'de', 'Neue Chat-Nachricht', '{sender}: {preview}'),
  ('gameday_chat', '', 'en', 'New chat message', '{sender}: {preview}');
