CREATE OR REPLACE FUNCTION quorvel.may_manage_game_guests(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(quorvel.may('write:game_invite_codes', NULL, p_game_id), false)
$$;

REVOKE ALL ON FUNCTION quorvel.may_manage_game_guests(p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
