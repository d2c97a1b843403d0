CREATE OR REPLACE FUNCTION quorvel.is_org_member(p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role' OR quorvel.current_member_id(p_organization_id) IS NOT NULL
$$;

REVOKE ALL ON FUNCTION quorvel.is_org_member(p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_org_member(p_organization_id uuid) TO anon, authenticated, service_role;
