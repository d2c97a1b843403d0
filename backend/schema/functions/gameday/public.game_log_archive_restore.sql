CREATE OR REPLACE FUNCTION public.game_log_archive_restore(p_log_id uuid)
RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.game_log_set_archived(p_log_id, false)
$$;

REVOKE ALL ON FUNCTION public.game_log_archive_restore(p_log_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.game_log_archive_restore(p_log_id uuid) TO authenticated, service_role;
