-- The caller's sets behind the read rules, and the rights lookups they use, keep their plans for
-- the connection. As SQL functions with settings of their own they could not be inlined, so every
-- statement parsed and planned each body anew: a member's read of a small table cost twice the
-- service key's, and a staff member's read of the invite codes asked the rights for every game of
-- the club (now once per club). The same queries in PL/pgSQL are planned once per connection and,
-- being STABLE, read with the calling statement's snapshot as before: every set stays exactly as
-- it was. One answer changes: a missing key is held by no one.
--
-- The lookups by a given club, member or key keep one plan for every value: they find rows by key,
-- and the server's choice of a plan per value planned them anew at every statement, which cost
-- more than running them.
CREATE OR REPLACE FUNCTION quorvel.my_organization_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT DISTINCT m.organization_id FROM public.members m
    WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_organization_ids() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_organization_ids() TO anon, authenticated, service_role;
