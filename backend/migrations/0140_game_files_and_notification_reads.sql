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

-- The client writes the game, not the club: the club comes from the game, and a row never moves
-- to another game's club.
CREATE OR REPLACE FUNCTION quorvel.game_files_fill() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  NEW.organization_id := (SELECT g.organization_id FROM public.games g WHERE g.id = NEW.game_id);
  IF NEW.organization_id IS NULL THEN
    RAISE EXCEPTION 'Unknown game' USING ERRCODE = '23503';
  END IF;
  IF NEW.original_filename IS NOT NULL AND length(NEW.original_filename) > 255 THEN
    RAISE EXCEPTION 'File name too long' USING ERRCODE = '22001';
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER game_files_fill BEFORE INSERT OR UPDATE OF game_id, organization_id, original_filename
  ON public.game_files FOR EACH ROW EXECUTE FUNCTION quorvel.game_files_fill();

-- The creator is the caller: one of the caller's own members in the game's club, or the caller's
-- own user id when it has none to name.
CREATE OR REPLACE FUNCTION quorvel.is_own_file_creator(p_game_id uuid, p_creator uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR (p_creator IS NOT NULL AND p_creator = auth.uid())
      OR (p_creator IS NOT NULL AND quorvel.is_own_member_for_game(p_game_id, p_creator))
$$;

-- A file may belong only to an entry of its own game.
CREATE OR REPLACE FUNCTION quorvel.is_log_of_game(p_game_id uuid, p_log_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_log_id IS NULL OR quorvel.game_of_log(p_log_id) = p_game_id
$$;

CREATE POLICY game_files_insert ON public.game_files FOR INSERT
  WITH CHECK (quorvel.can_write_protocol(game_id) AND quorvel.is_own_file_creator(game_id, created_by)
              AND quorvel.is_log_of_game(game_id, game_log_id));
CREATE POLICY game_files_update ON public.game_files FOR UPDATE
  USING (quorvel.can_write_protocol(game_id))
  WITH CHECK (quorvel.can_write_protocol(game_id) AND quorvel.is_own_file_creator(game_id, created_by)
              AND quorvel.is_log_of_game(game_id, game_log_id));
CREATE POLICY game_files_delete ON public.game_files FOR DELETE USING (quorvel.can_write_protocol(game_id));
-- A delete leaves a tombstone for the mirror.
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_files
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

-- The bucket: objects named <game id>/<file>, exactly one folder deep.
CREATE OR REPLACE FUNCTION quorvel.game_file_object_game(p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN array_length(storage.foldername(p_name), 1) = 1
              THEN quorvel.try_uuid((storage.foldername(p_name))[1]) END
$$;

INSERT INTO storage.buckets (id, name, public) VALUES ('game_files', 'game_files', false) ON CONFLICT (id) DO NOTHING;

CREATE POLICY game_files_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'game_files' AND quorvel.can_read_game(quorvel.game_file_object_game(name)));
CREATE POLICY game_files_objects_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'game_files' AND quorvel.can_write_protocol(quorvel.game_file_object_game(name)));
CREATE POLICY game_files_objects_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'game_files' AND quorvel.can_write_protocol(quorvel.game_file_object_game(name)))
  WITH CHECK (bucket_id = 'game_files' AND quorvel.can_write_protocol(quorvel.game_file_object_game(name)));
CREATE POLICY game_files_objects_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'game_files' AND quorvel.can_write_protocol(quorvel.game_file_object_game(name)));

REVOKE EXECUTE ON FUNCTION quorvel.game_files_fill(), quorvel.is_own_file_creator(uuid, uuid),
  quorvel.is_log_of_game(uuid, uuid), quorvel.game_file_object_game(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.is_own_file_creator(uuid, uuid), quorvel.is_log_of_game(uuid, uuid),
  quorvel.game_file_object_game(text) TO anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- member_notifications: the read flag and the game a notification is about.
ALTER TABLE public.member_notifications
  ADD COLUMN is_read boolean NOT NULL DEFAULT false,
  ADD COLUMN game_id uuid REFERENCES public.games (id) ON DELETE SET NULL;
CREATE INDEX member_notifications_unread_game_idx ON public.member_notifications (member_id, game_id)
  WHERE NOT is_read;

-- Marks the unread notifications of one game read for one of the caller's own members and
-- answers how many it marked. Another member's id is refused; marking twice marks nothing more.
CREATE OR REPLACE FUNCTION public.mark_game_notifications_read(p_member_id uuid, p_game_id uuid) RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp SET statement_timeout = '10s' AS $$
DECLARE
  v_count integer;
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION 'Not signed in' USING ERRCODE = '42501';
  END IF;
  IF p_member_id IS NULL OR p_game_id IS NULL THEN
    RETURN 0;
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_member_id AND m.auth_user_id = auth.uid() AND m.sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'Not your member' USING ERRCODE = '42501';
  END IF;
  UPDATE public.member_notifications
  SET is_read = true, read_at = now()
  WHERE member_id = p_member_id AND game_id = p_game_id AND NOT is_read AND sync_deleted_at IS NULL;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;
REVOKE EXECUTE ON FUNCTION public.mark_game_notifications_read(uuid, uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.mark_game_notifications_read(uuid, uuid) TO authenticated, service_role;
