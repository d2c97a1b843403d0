CREATE OR REPLACE FUNCTION public.get_offline_sync_watermarks(p_organization_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY INVOKER SET search_path = public, pg_temp SET statement_timeout = '10s' AS $$
  SELECT jsonb_build_object('organization_id', p_organization_id,
                            'tables', quorvel.offline_sync_summaries(p_organization_id, false))
$$;

REVOKE ALL ON FUNCTION public.get_offline_sync_watermarks(p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.get_offline_sync_watermarks(p_organization_id uuid) TO anon, authenticated, service_role;
