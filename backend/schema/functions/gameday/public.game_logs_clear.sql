-- A protocol clear archives the entries its author saw: a clear made offline and sent later
-- leaves the entries other devices wrote meanwhile. A clear without a list (queued by an
-- earlier version of the app) archives every live entry of the game, as it always did.
-- Answers the ids it archived (a JSON list), for the audit trail.
CREATE OR REPLACE FUNCTION public.game_logs_clear(p_game_id uuid, p_log_ids uuid[] DEFAULT NULL)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
DECLARE
  v_ids jsonb;
BEGIN
  IF p_game_id IS NULL OR NOT quorvel.can_write_protocol(p_game_id) THEN
    RAISE EXCEPTION 'permission denied for the protocol of game %', p_game_id USING ERRCODE = '42501';
  END IF;
  IF cardinality(p_log_ids) > 20000 THEN
    RAISE EXCEPTION 'too many protocol entries in one clear' USING ERRCODE = '22023';
  END IF;
  WITH archived AS (
    UPDATE public.game_logs
       SET deleted_at = now()
     WHERE game_id = p_game_id
       AND deleted_at IS NULL
       AND sync_deleted_at IS NULL
       AND (p_log_ids IS NULL OR id = ANY (p_log_ids))
    RETURNING id
  )
  SELECT coalesce(jsonb_agg(id), '[]'::jsonb) INTO v_ids FROM archived;
  RETURN v_ids;
END
$$;

REVOKE ALL ON FUNCTION public.game_logs_clear(p_game_id uuid, p_log_ids uuid[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.game_logs_clear(p_game_id uuid, p_log_ids uuid[]) TO authenticated, service_role;
