-- Archives one entry. Fails when the caller may not change the game's protocol (an entry that
-- is not visible is refused the same way, so nothing is revealed). Archiving twice keeps the
-- first time.
CREATE OR REPLACE FUNCTION public.game_log_archive_delete(p_log_id uuid)
RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.game_log_set_archived(p_log_id, true)
$$;

REVOKE ALL ON FUNCTION public.game_log_archive_delete(p_log_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.game_log_archive_delete(p_log_id uuid) TO authenticated, service_role;
