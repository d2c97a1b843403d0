-- A protocol entry that leaves the lists takes its recordings and photos with it: they belong to
-- no entry any more, and a device that drops them with the entry must not keep finding them live on
-- the server. Tombstones, like the entry's, so the next delta reads them.
CREATE OR REPLACE FUNCTION quorvel.gameday_remove_logs(p_game_id uuid, p_ids uuid[], p_markers_only boolean)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_removed uuid[];
BEGIN
  WITH removed AS (
    UPDATE public.game_logs SET deleted_at = coalesce(deleted_at, now()), sync_deleted_at = now()
    WHERE game_id = p_game_id AND sync_deleted_at IS NULL
      AND (p_ids IS NULL OR id = ANY (p_ids)) AND (NOT p_markers_only OR is_time_marker)
    RETURNING id
  )
  SELECT array_agg(id) INTO v_removed FROM removed;
  IF v_removed IS NULL THEN
    RETURN;
  END IF;
  UPDATE public.game_log_audio SET sync_deleted_at = now()
  WHERE game_log_id = ANY (v_removed) AND sync_deleted_at IS NULL;
  UPDATE public.game_files SET sync_deleted_at = now()
  WHERE game_log_id = ANY (v_removed) AND sync_deleted_at IS NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.gameday_remove_logs(p_game_id uuid, p_ids uuid[], p_markers_only boolean) FROM PUBLIC, anon, authenticated, service_role, authenticator;
