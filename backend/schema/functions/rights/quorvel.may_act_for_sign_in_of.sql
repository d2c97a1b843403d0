-- Whether the caller may act for a member's sign-in (a new password, a sign-in code): the right to
-- manage members, and for an administrator or the owner also the right to grant "admin".
CREATE OR REPLACE FUNCTION quorvel.may_act_for_sign_in_of(p_member public.members, p_action text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.may(p_action, p_member.organization_id, NULL)
         AND (NOT quorvel.member_administers(p_member.id)
              OR quorvel.can_grant_keys(p_member.organization_id, ARRAY['admin']))
$$;

REVOKE ALL ON FUNCTION quorvel.may_act_for_sign_in_of(p_member public.members, p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.may_act_for_sign_in_of(p_member public.members, p_action text) TO authenticated, service_role;
