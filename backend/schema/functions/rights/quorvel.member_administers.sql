-- The owner, or a member whose live roles make an administrator.
CREATE OR REPLACE FUNCTION quorvel.member_administers(p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_member_id
                   AND (quorvel.is_owner_member_number(m.member_number)
                        OR quorvel.effective_permission_keys(m.id) && ARRAY['admin', 'org_admin']))
$$;

REVOKE ALL ON FUNCTION quorvel.member_administers(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.member_administers(p_member_id uuid) TO anon, authenticated, service_role;
