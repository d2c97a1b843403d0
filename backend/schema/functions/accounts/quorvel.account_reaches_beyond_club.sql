-- ---------------------------------------------------------------------------------------------
-- Sign-in e-mail of a member's user. The member's own account may always change it. A member
-- manager may change it only for an account that lives in this club alone and administers
-- nothing; an account with members in other clubs, or an administrator or owner, changes its
-- address itself (or an operator of the service does).
CREATE OR REPLACE FUNCTION quorvel.account_reaches_beyond_club(p_user_id uuid, p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.auth_user_id = p_user_id AND m.sync_deleted_at IS NULL
      AND (m.organization_id <> p_organization_id
           OR quorvel.is_owner_member_number(m.member_number)
           OR quorvel.effective_permission_keys(m.id) && ARRAY['admin', 'org_admin']))
$$;

REVOKE ALL ON FUNCTION quorvel.account_reaches_beyond_club(p_user_id uuid, p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_reaches_beyond_club(p_user_id uuid, p_organization_id uuid) TO anon, authenticated, service_role;
