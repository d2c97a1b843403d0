CREATE OR REPLACE FUNCTION quorvel.game_of_log(p_log_id uuid)
 RETURNS uuid
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  SELECT game_id FROM public.game_logs WHERE id = p_log_id AND sync_deleted_at IS NULL
$$;

REVOKE ALL ON FUNCTION quorvel.game_of_log(p_log_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.game_of_log(p_log_id uuid) TO anon, authenticated, service_role;
