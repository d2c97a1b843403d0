-- Run once for every dismissal read.
CREATE OR REPLACE FUNCTION quorvel.is_own_user_identifier(p_organization_id uuid, p_identifier text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN auth.role() = 'service_role' OR EXISTS (
    SELECT 1 FROM public.members m LEFT JOIN auth.users u ON u.id = m.auth_user_id
    WHERE m.organization_id = p_organization_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
      AND m.sync_deleted_at IS NULL
      AND lower(btrim(p_identifier)) IN (m.id::text, lower(btrim(m.member_number)), lower(btrim(m.email)),
                                         lower(u.email)));
END
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_user_identifier(p_organization_id uuid, p_identifier text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_user_identifier(p_organization_id uuid, p_identifier text) TO anon, authenticated, service_role;
