-- The clubs' games are read in the same query as the clubs, rather than through a second call.
CREATE OR REPLACE FUNCTION quorvel.my_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT g.id FROM public.games g
    WHERE g.organization_id IN (SELECT m.organization_id FROM public.members m
                                WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
                                  AND m.sync_deleted_at IS NULL);
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_game_ids() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_game_ids() TO anon, authenticated, service_role;
