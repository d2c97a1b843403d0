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

CREATE OR REPLACE FUNCTION quorvel.game_of_log(p_log_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT game_id FROM public.game_logs WHERE id = p_log_id
$$;

ALTER TABLE public.game_log_audio ENABLE ROW LEVEL SECURITY;
CREATE POLICY game_log_audio_read ON public.game_log_audio FOR SELECT
  USING (quorvel.can_read_game(quorvel.game_of_log(game_log_id)));
CREATE POLICY game_log_audio_insert ON public.game_log_audio FOR INSERT
  WITH CHECK (quorvel.can_write_protocol(quorvel.game_of_log(game_log_id)));
CREATE POLICY game_log_audio_update ON public.game_log_audio FOR UPDATE
  USING (quorvel.can_write_protocol(quorvel.game_of_log(game_log_id)))
  WITH CHECK (quorvel.can_write_protocol(quorvel.game_of_log(game_log_id)));
CREATE POLICY game_log_audio_delete ON public.game_log_audio FOR DELETE
  USING (quorvel.can_write_protocol(quorvel.game_of_log(game_log_id)));

-- A text that is a UUID, else null (object names come from callers).
CREATE OR REPLACE FUNCTION quorvel.try_uuid(p_text text) RETURNS uuid
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF p_text IS NULL OR p_text !~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN
    RETURN NULL;
  END IF;
  RETURN p_text::uuid;
END
$$;

-- The game an audio object belongs to: "game_logs/<game id>/<file>" exactly, else null.
CREATE OR REPLACE FUNCTION quorvel.audio_object_game(p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN array_length(storage.foldername(p_name), 1) = 2 AND (storage.foldername(p_name))[1] = 'game_logs'
              THEN quorvel.try_uuid((storage.foldername(p_name))[2]) END
$$;

INSERT INTO storage.buckets (id, name, public) VALUES ('audio', 'audio', false) ON CONFLICT (id) DO NOTHING;

CREATE POLICY audio_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'audio' AND quorvel.can_read_game(quorvel.audio_object_game(name)));
CREATE POLICY audio_objects_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'audio' AND quorvel.can_write_protocol(quorvel.audio_object_game(name)));
CREATE POLICY audio_objects_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'audio' AND quorvel.can_write_protocol(quorvel.audio_object_game(name)))
  WITH CHECK (bucket_id = 'audio' AND quorvel.can_write_protocol(quorvel.audio_object_game(name)));
CREATE POLICY audio_objects_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'audio' AND quorvel.can_write_protocol(quorvel.audio_object_game(name)));

REVOKE EXECUTE ON FUNCTION quorvel.game_of_log(uuid), quorvel.try_uuid(text), quorvel.audio_object_game(text)
  FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.game_of_log(uuid), quorvel.try_uuid(text), quorvel.audio_object_game(text)
  TO anon, authenticated, service_role;
