-- Archives (p_archive) or restores one entry; the same rights as before decide, and a second
-- call of the same kind changes nothing.
CREATE OR REPLACE FUNCTION quorvel.game_log_set_archived(p_log_id uuid, p_archive boolean)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_log public.game_logs;
BEGIN
  SELECT * INTO v_log FROM public.game_logs WHERE id = p_log_id AND sync_deleted_at IS NULL FOR UPDATE;
  IF NOT FOUND OR NOT quorvel.can_write_protocol(v_log.game_id) THEN
    RAISE EXCEPTION 'permission denied for game log %', p_log_id USING ERRCODE = '42501';
  END IF;
  IF (v_log.deleted_at IS NOT NULL) = p_archive THEN
    RETURN;
  END IF;
  UPDATE public.game_logs SET deleted_at = CASE WHEN p_archive THEN now() END WHERE id = p_log_id;
  PERFORM quorvel.goal_entry_score_step(v_log, CASE WHEN p_archive THEN -1 ELSE 1 END);
END
$$;

REVOKE ALL ON FUNCTION quorvel.game_log_set_archived(p_log_id uuid, p_archive boolean) FROM PUBLIC, anon, authenticated, service_role, authenticator;
