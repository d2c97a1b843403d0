-- Whether a member is the club's founding administrator.
CREATE OR REPLACE FUNCTION quorvel.is_founding_member(p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_member_id AND quorvel.is_owner_member_number(m.member_number))
$$;

REVOKE ALL ON FUNCTION quorvel.is_founding_member(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_founding_member(p_member_id uuid) TO authenticated, service_role;
