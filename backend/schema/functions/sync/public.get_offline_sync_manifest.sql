-- The ids of the games the caller can read make a change of game visibility show even when no row
-- changed.
CREATE OR REPLACE FUNCTION public.get_offline_sync_manifest(p_organization_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY INVOKER SET search_path = public, pg_temp SET statement_timeout = '10s' AS $$
DECLARE
  v_tables jsonb := quorvel.offline_sync_summaries(p_organization_id, true);
BEGIN
  RETURN jsonb_build_object(
    'organization_id', p_organization_id,
    'tables', v_tables,
    'visible_games', (SELECT md5(coalesce(string_agg(g.id::text, ',' ORDER BY g.id), ''))
                        FROM public.games g
                       WHERE g.organization_id = p_organization_id AND g.sync_deleted_at IS NULL));
END;
$$;

REVOKE ALL ON FUNCTION public.get_offline_sync_manifest(p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.get_offline_sync_manifest(p_organization_id uuid) TO anon, authenticated, service_role;
