-- The live games whose club the caller is a member of (every live game for the service role):
-- the games for which quorvel.can_read_game is true.
CREATE OR REPLACE FUNCTION quorvel.my_readable_game_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT g.id FROM public.games g
  WHERE g.sync_deleted_at IS NULL
    AND (auth.role() = 'service_role' OR g.organization_id IN (SELECT quorvel.my_organization_ids()))
$$;

REVOKE ALL ON FUNCTION quorvel.my_readable_game_ids() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_readable_game_ids() TO anon, authenticated, service_role;
