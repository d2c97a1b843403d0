-- The member's notification inbox. No push provider runs beside this backend: an accepted push
-- request is delivered as one inbox row per recipient, written here on the server (the app never
-- inserts), following each recipient's notification switches. A member reads, marks read and
-- deletes only their own rows; the unread count follows them over the realtime feed.

-- ---------------------------------------------------------------------------------------------
-- The inbox row as the app reads it.
ALTER TABLE public.member_notifications
  ADD COLUMN subtitle text,
  ADD COLUMN notification_type text NOT NULL DEFAULT 'general',
  ADD COLUMN target_route text,
  ADD COLUMN target_params jsonb NOT NULL DEFAULT '{}'::jsonb,
  ADD COLUMN onesignal_notification_id text,
  ADD COLUMN sent_at timestamptz NOT NULL DEFAULT now(),
  ADD COLUMN in_app_push_sent boolean NOT NULL DEFAULT false,
  ADD COLUMN in_app_push_sent_at timestamptz;

UPDATE public.member_notifications SET notification_type = kind WHERE kind <> 'info';

CREATE INDEX member_notifications_member_created_idx ON public.member_notifications (member_id, created_at DESC)
  WHERE sync_deleted_at IS NULL;

-- Rows are written by the server alone; a member changes only the read and delivery marks of
-- their own rows, and deletes their own rows (a tombstone, as every mirrored row).
REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON public.member_notifications FROM anon, authenticated;

GRANT UPDATE (is_read, read_at, in_app_push_sent, in_app_push_sent_at) ON public.member_notifications TO authenticated;

GRANT DELETE ON public.member_notifications TO authenticated;

-- The read rule is the member's own rows already (0100); the feed decides with it per subscriber.
ALTER PUBLICATION supabase_realtime ADD TABLE public.member_notifications;

-- ---------------------------------------------------------------------------------------------
-- Texts of the kinds that had none in the catalogue.
INSERT INTO quorvel.push_texts (kind, event, language, title, body) VALUES
  ('member_event', 'member_added', 'de', 'Mitglied hinzugefügt', '{name}'),
  ('member_event', 'member_added', 'en', 'Member added', '{name}'),
  ('member_event', 'member_removed', 'de', 'Mitglied entfernt', '{name}'),
  ('member_event', 'member_removed', 'en', 'Member removed', '{name}'),
  ('beta_event', '', 'de', 'Beta-Funktionen', '{title}'),
  ('beta_event', '', 'en', 'Beta features', '{title}'),
  ('game_invitation', '', 'de', 'Einladung zum Spiel', '{game}'),
  ('game_invitation', '', 'en', 'Game invitation', '{game}');

ALTER TABLE quorvel.push_notifications DROP CONSTRAINT push_notifications_kind_check;

ALTER TABLE quorvel.push_notifications ADD CONSTRAINT push_notifications_kind_check
  CHECK (kind IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'gameday_finish', 'member_event',
                  'beta_event', 'gameday_protocol_entry', 'gameday_chat', 'game_invitation'));
