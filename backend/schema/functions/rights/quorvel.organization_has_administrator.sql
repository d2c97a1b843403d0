-- ---------------------------------------------------------------------------------------------
-- The last administrator.
CREATE OR REPLACE FUNCTION quorvel.organization_has_administrator(p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM public.members m
    JOIN public.member_roles mr ON mr.member_id = m.id AND mr.sync_deleted_at IS NULL
    JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
    JOIN public.role_permissions rp ON rp.role_id = r.id AND rp.sync_deleted_at IS NULL
    JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
    WHERE m.organization_id = p_organization_id AND m.sync_deleted_at IS NULL AND p.key IN ('admin', 'org_admin'))
$$;

REVOKE ALL ON FUNCTION quorvel.organization_has_administrator(p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.organization_has_administrator(p_organization_id uuid) TO anon, authenticated, service_role;
