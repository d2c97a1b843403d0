-- The founding administrator keeps its role: nobody changes its roles from a client.
CREATE OR REPLACE FUNCTION quorvel.may_change_roles_of(p_organization_id uuid, p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(quorvel.may('assignRoleToMember', p_organization_id, NULL), false)
         AND NOT quorvel.is_founding_member(p_member_id)
         AND (NOT quorvel.member_administers(p_member_id) OR quorvel.can_grant_keys(p_organization_id, ARRAY['admin']))
$$;

REVOKE ALL ON FUNCTION quorvel.may_change_roles_of(p_organization_id uuid, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.may_change_roles_of(p_organization_id uuid, p_member_id uuid) TO anon, authenticated, service_role;
