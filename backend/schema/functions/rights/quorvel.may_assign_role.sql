-- Whether the caller may give a member a role of the member's club, or take it.
CREATE OR REPLACE FUNCTION quorvel.may_assign_role(p_member_id uuid, p_role_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.members m JOIN public.roles r ON r.id = p_role_id
                 WHERE m.id = p_member_id AND r.organization_id = m.organization_id
                   AND quorvel.may_change_roles_of(m.organization_id, m.id)
                   AND quorvel.can_grant_role(m.organization_id, r.id))
$$;

REVOKE ALL ON FUNCTION quorvel.may_assign_role(p_member_id uuid, p_role_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.may_assign_role(p_member_id uuid, p_role_id uuid) TO anon, authenticated, service_role;
