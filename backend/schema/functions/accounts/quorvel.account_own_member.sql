-- ---------------------------------------------------------------------------------------------
-- Own contact data and its verified change.
CREATE OR REPLACE FUNCTION quorvel.account_own_member() RETURNS public.members
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT m.* FROM public.members m
  WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
  ORDER BY m.created_at LIMIT 1
$$;

REVOKE ALL ON FUNCTION quorvel.account_own_member() FROM PUBLIC, anon, authenticated, service_role, authenticator;
