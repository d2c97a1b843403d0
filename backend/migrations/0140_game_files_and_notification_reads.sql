-- Game files as the upload writes them (kind, original name, creator, the log entry they belong
-- to), who may write them and their objects in the bucket "game_files" (<game id>/<key>_<name>),
-- and the procedure that marks a member's notifications of one game read.

-- ---------------------------------------------------------------------------------------------
-- game_files
ALTER TABLE public.game_files
  ADD COLUMN file_type text NOT NULL DEFAULT 'photo',
  ADD COLUMN original_filename text,
  ADD COLUMN created_by uuid,
  ADD COLUMN game_log_id uuid REFERENCES public.game_logs (id) ON DELETE SET NULL;

CREATE INDEX game_files_log_idx ON public.game_files (game_log_id) WHERE game_log_id IS NOT NULL;

INSERT INTO storage.buckets (id, name, public) VALUES ('game_files', 'game_files', false) ON CONFLICT (id) DO NOTHING;

-- ---------------------------------------------------------------------------------------------
-- member_notifications: the read flag and the game a notification is about.
ALTER TABLE public.member_notifications
  ADD COLUMN is_read boolean NOT NULL DEFAULT false,
  ADD COLUMN game_id uuid REFERENCES public.games (id) ON DELETE SET NULL;

CREATE INDEX member_notifications_unread_game_idx ON public.member_notifications (member_id, game_id)
  WHERE NOT is_read;
