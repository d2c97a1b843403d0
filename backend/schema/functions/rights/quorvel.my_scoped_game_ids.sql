-- The games of the caller's clubs within its game scope ("all", or the selected games), tombstones
-- included so that a device learns of a deleted game.
CREATE OR REPLACE FUNCTION quorvel.my_scoped_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    WITH clubs AS MATERIALIZED (
      SELECT DISTINCT ON (m.organization_id) m.organization_id AS org, m.id AS member
      FROM public.members m
      WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
      ORDER BY m.organization_id, m.created_at
    )
    SELECT g.id FROM public.games g
    JOIN clubs c ON c.org = g.organization_id
    LEFT JOIN public.member_role_game_scopes s ON s.member_id = c.member
    WHERE s.member_id IS NULL OR s.scope_mode = 'all' OR g.id = ANY (s.game_ids);
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_scoped_game_ids() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_scoped_game_ids() TO anon, authenticated, service_role;
