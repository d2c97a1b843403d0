-- The caller's own member row.
CREATE OR REPLACE FUNCTION quorvel.is_own_member(p_member_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  SELECT auth.role() = 'service_role'
      OR EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_member_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
                   AND m.sync_deleted_at IS NULL)
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_member(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_member(p_member_id uuid) TO anon, authenticated, service_role;

-- The caller's own member row, in the club of that row.
CREATE OR REPLACE FUNCTION quorvel.is_own_member(p_member_id uuid, p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR EXISTS (SELECT 1 FROM public.members m WHERE m.id = p_member_id AND m.organization_id = p_organization_id
                 AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL)
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_member(p_member_id uuid, p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_member(p_member_id uuid, p_organization_id uuid) TO anon, authenticated, service_role;
