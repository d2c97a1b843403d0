-- A game's club as the statement found it (before the update that is being checked).
CREATE OR REPLACE FUNCTION quorvel.game_organization(p_game_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT g.organization_id FROM public.games g WHERE g.id = p_game_id
$$;

REVOKE ALL ON FUNCTION quorvel.game_organization(p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.game_organization(p_game_id uuid) TO anon, authenticated, service_role;
