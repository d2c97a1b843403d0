-- The change history of a game: one row per insert, change, archive, restore and removal of the
-- game and of the rows that belong to it, written by triggers and read through
-- list_game_audit by members with the right "game_audit_view". The table lives outside the API
-- schema, so clients reach it only through the procedures below.
CREATE TABLE quorvel.game_audit_entries (
  seq bigserial PRIMARY KEY,
  id uuid NOT NULL DEFAULT gen_random_uuid() UNIQUE,
  game_id uuid NOT NULL,
  table_name text NOT NULL,
  operation text NOT NULL CHECK (operation IN ('INSERT', 'UPDATE', 'DELETE', 'ARCHIVE', 'RESTORE')),
  row_pk text,
  old_data jsonb,
  new_data jsonb,
  actor_user_id uuid,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX game_audit_entries_game ON quorvel.game_audit_entries (game_id, seq DESC);
CREATE INDEX game_audit_entries_row ON quorvel.game_audit_entries (table_name, row_pk, seq DESC);
REVOKE ALL ON quorvel.game_audit_entries FROM PUBLIC, anon, authenticated;
REVOKE ALL ON SEQUENCE quorvel.game_audit_entries_seq_seq FROM PUBLIC, anon, authenticated;

-- Columns the trigger keeps anyway: they change on every write and say nothing a reader needs.
CREATE OR REPLACE FUNCTION quorvel.audit_row_data(p_row jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_row - 'sync_updated_at' - 'sync_revision'
$$;

CREATE OR REPLACE FUNCTION quorvel.record_game_audit() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_old jsonb := CASE WHEN TG_OP IN ('UPDATE', 'DELETE') THEN quorvel.audit_row_data(to_jsonb(OLD)) END;
  v_new jsonb := CASE WHEN TG_OP IN ('INSERT', 'UPDATE') THEN quorvel.audit_row_data(to_jsonb(NEW)) END;
  v_row jsonb := COALESCE(v_new, v_old);
  v_game uuid;
  v_operation text := TG_OP;
BEGIN
  IF TG_OP = 'UPDATE' THEN
    IF (v_old - 'updated_at') = (v_new - 'updated_at') THEN
      RETURN NULL;
    END IF;
    IF v_old ->> 'sync_deleted_at' IS NULL AND v_new ->> 'sync_deleted_at' IS NOT NULL THEN
      v_operation := 'DELETE';
    ELSIF TG_TABLE_NAME = 'game_logs' AND v_old ->> 'deleted_at' IS NULL AND v_new ->> 'deleted_at' IS NOT NULL THEN
      v_operation := 'ARCHIVE';
    ELSIF TG_TABLE_NAME = 'game_logs' AND v_old ->> 'deleted_at' IS NOT NULL AND v_new ->> 'deleted_at' IS NULL THEN
      v_operation := 'RESTORE';
    END IF;
  END IF;
  IF TG_TABLE_NAME = 'games' THEN
    v_game := (v_row ->> 'id')::uuid;
  ELSIF TG_TABLE_NAME = 'game_log_audio' THEN
    SELECT l.game_id INTO v_game FROM public.game_logs l WHERE l.id = (v_row ->> 'game_log_id')::uuid;
  ELSE
    v_game := (v_row ->> 'game_id')::uuid;
  END IF;
  IF v_game IS NULL THEN
    RETURN NULL;
  END IF;
  INSERT INTO quorvel.game_audit_entries (game_id, table_name, operation, row_pk, old_data, new_data, actor_user_id)
  VALUES (v_game, TG_TABLE_NAME, v_operation, v_row ->> 'id', v_old, v_new, auth.uid());
  RETURN NULL;
END
$$;

DO $$
DECLARE
  v_table text;
BEGIN
  FOREACH v_table IN ARRAY ARRAY['games', 'game_logs', 'game_units', 'game_unit_layouts', 'game_todos',
                                 'game_chat_messages', 'game_files', 'game_log_audio', 'position_checkins',
                                 'position_checkin_logs'] LOOP
    EXECUTE format('CREATE TRIGGER zz_game_audit AFTER INSERT OR UPDATE OR DELETE ON public.%I '
                   'FOR EACH ROW EXECUTE FUNCTION quorvel.record_game_audit()', v_table);
  END LOOP;
END
$$;

CREATE OR REPLACE FUNCTION public.can_view_game_audit(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_game_id IS NOT NULL AND quorvel.has_game_permission(p_game_id, 'game_audit_view')
$$;

-- Newest first. A row may be restored only while its protocol entry is still archived and the
-- caller may write the protocol, the same test game_log_archive_restore makes itself.
CREATE OR REPLACE FUNCTION public.list_game_audit(p_game_id uuid, p_offset integer DEFAULT 0,
                                                  p_limit integer DEFAULT 100) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_offset integer := GREATEST(COALESCE(p_offset, 0), 0);
  v_limit integer := LEAST(GREATEST(COALESCE(p_limit, 100), 1), 100);
  v_can_restore boolean;
BEGIN
  IF p_game_id IS NULL OR NOT quorvel.has_game_permission(p_game_id, 'game_audit_view') THEN
    RAISE EXCEPTION 'permission denied for the audit of game %', p_game_id USING ERRCODE = '42501';
  END IF;
  IF v_offset > 1000000 THEN
    RAISE EXCEPTION 'offset out of range' USING ERRCODE = '22023';
  END IF;
  v_can_restore := quorvel.can_write_protocol(p_game_id);
  RETURN COALESCE((
    SELECT jsonb_agg(jsonb_build_object(
             'id', e.id,
             'table_name', e.table_name,
             'operation', e.operation,
             'created_at', e.created_at,
             'old_data', e.old_data,
             'new_data', e.new_data,
             'row_pk', e.row_pk,
             'restorable', e.operation = 'ARCHIVE' AND e.table_name = 'game_logs' AND v_can_restore
                 AND EXISTS (SELECT 1 FROM public.game_logs l
                             WHERE l.id::text = e.row_pk AND l.game_id = p_game_id
                               AND l.deleted_at IS NOT NULL AND l.sync_deleted_at IS NULL),
             'attachments', CASE WHEN e.table_name = 'game_logs' THEN jsonb_build_object(
                 'files', COALESCE((SELECT jsonb_agg(jsonb_build_object('id', f.id, 'file_path', f.file_path)
                                                     ORDER BY f.created_at, f.id)
                                    FROM public.game_files f
                                    WHERE f.game_log_id::text = e.row_pk AND f.sync_deleted_at IS NULL), '[]'::jsonb),
                 'audio', COALESCE((SELECT jsonb_agg(jsonb_build_object('id', a.id, 'storage_path', a.storage_path)
                                                     ORDER BY a.created_at, a.id)
                                    FROM public.game_log_audio a
                                    WHERE a.game_log_id::text = e.row_pk AND a.sync_deleted_at IS NULL), '[]'::jsonb))
               END)
           ORDER BY e.seq DESC)
    FROM (SELECT * FROM quorvel.game_audit_entries
          WHERE game_id = p_game_id ORDER BY seq DESC OFFSET v_offset LIMIT v_limit) e), '[]'::jsonb);
END
$$;

REVOKE EXECUTE ON FUNCTION quorvel.record_game_audit(), quorvel.audit_row_data(jsonb) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION public.can_view_game_audit(uuid), public.list_game_audit(uuid, integer, integer)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.can_view_game_audit(uuid), public.list_game_audit(uuid, integer, integer)
  TO authenticated, service_role;
