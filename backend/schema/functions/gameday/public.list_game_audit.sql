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
  IF p_game_id IS NULL OR NOT coalesce(quorvel.may('read:audit', NULL, p_game_id), false) THEN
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

REVOKE ALL ON FUNCTION public.list_game_audit(p_game_id uuid, p_offset integer, p_limit integer) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.list_game_audit(p_game_id uuid, p_offset integer, p_limit integer) TO authenticated, service_role;
