CREATE OR REPLACE FUNCTION quorvel.can_grant_role(p_organization_id uuid, p_role_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.can_grant_keys(p_organization_id, quorvel.role_keys(p_role_id))
$$;

REVOKE ALL ON FUNCTION quorvel.can_grant_role(p_organization_id uuid, p_role_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.can_grant_role(p_organization_id uuid, p_role_id uuid) TO anon, authenticated, service_role;
