-- Spoken audio of protocol entries: the metadata rows and the private bucket "audio" whose
-- objects live under game_logs/<game id>/<entry id>_<suffix>.<ext>.
CREATE TABLE public.game_log_audio (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_log_id uuid NOT NULL REFERENCES public.game_logs (id) ON DELETE CASCADE,
  storage_path text NOT NULL DEFAULT '',
  duration_seconds double precision,
  file_size_bytes bigint,
  transcript text,
  created_at timestamptz NOT NULL DEFAULT now(),
  -- One row per entry and file: repeated saves of the same recording converge on it.
  UNIQUE (game_log_id, storage_path)
);

SELECT quorvel.attach_sync_columns('public.game_log_audio');

ALTER TABLE public.game_log_audio ENABLE ROW LEVEL SECURITY;

INSERT INTO storage.buckets (id, name, public) VALUES ('audio', 'audio', false) ON CONFLICT (id) DO NOTHING;
