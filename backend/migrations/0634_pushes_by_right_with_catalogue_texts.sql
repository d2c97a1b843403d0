-- Match-day pushes ask for the right of what they announce: a goal for the right to log events, a
-- game state for game-time control, a concluded game day for game-time control or the game's data,
-- a check-in for the stadium editor. Their titles and texts come from the catalogue below, by kind,
-- event and language, filled with the server's game name and the body's few typed values; a title
-- or text in the body is not taken. What is recorded of the body is those values only.
CREATE TABLE quorvel.push_texts (
  kind text NOT NULL,
  event text NOT NULL DEFAULT '',
  language text NOT NULL CHECK (language IN ('de', 'en')),
  title text NOT NULL,
  body text NOT NULL,
  PRIMARY KEY (kind, event, language)
);

REVOKE ALL ON quorvel.push_texts FROM PUBLIC;

INSERT INTO quorvel.push_texts (kind, event, language, title, body) VALUES
  ('gameday_goal', '', 'de', 'Tor!', '{game}: {home}:{guest} ({team})'),
  ('gameday_goal', '', 'en', 'Goal!', '{game}: {home}:{guest} ({team})'),
  ('gameday_finish', '', 'de', 'Spieltag abgeschlossen', '{game}'),
  ('gameday_finish', '', 'en', 'Game day concluded', '{game}'),
  ('gameday_checkin', 'in', 'de', 'Check-in', '{game}: {position}'),
  ('gameday_checkin', 'in', 'en', 'Check-in', '{game}: {position}'),
  ('gameday_checkin', 'out', 'de', 'Check-out', '{game}: {position}'),
  ('gameday_checkin', 'out', 'en', 'Check-out', '{game}: {position}'),
  ('org_notification', 'gameday_started', 'de', 'Spieltag gestartet', '{game}: Spielstatus aktualisiert'),
  ('org_notification', 'gameday_started', 'en', 'Game day started', '{game}: game status updated'),
  ('org_notification', 'kickoff_first_half', 'de', 'Anpfiff 1. Halbzeit', '{game}: Spielstatus aktualisiert'),
  ('org_notification', 'kickoff_first_half', 'en', 'Kick-off first half', '{game}: game status updated'),
  ('org_notification', 'halftime', 'de', 'Halbzeit', '{game}: Spielstatus aktualisiert'),
  ('org_notification', 'halftime', 'en', 'Half-time', '{game}: game status updated'),
  ('org_notification', 'kickoff_second_half', 'de', 'Anpfiff 2. Halbzeit', '{game}: Spielstatus aktualisiert'),
  ('org_notification', 'kickoff_second_half', 'en', 'Kick-off second half', '{game}: game status updated'),
  ('org_notification', 'fulltime', 'de', 'Abpfiff', '{game}: Spielstatus aktualisiert'),
  ('org_notification', 'fulltime', 'en', 'Full time', '{game}: game status updated');

-- The texts of every language, keyed by language.
ALTER TABLE quorvel.push_notifications ADD COLUMN texts jsonb;
