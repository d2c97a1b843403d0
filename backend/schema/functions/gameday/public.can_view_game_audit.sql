CREATE OR REPLACE FUNCTION public.can_view_game_audit(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_game_id IS NOT NULL AND coalesce(quorvel.may('read:audit', NULL, p_game_id), false)
$$;

REVOKE ALL ON FUNCTION public.can_view_game_audit(p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.can_view_game_audit(p_game_id uuid) TO authenticated, service_role;
