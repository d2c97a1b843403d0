-- The caller owns member_id, and the member belongs to organization_id.
CREATE OR REPLACE FUNCTION quorvel.is_own_member_in(p_member_id uuid, p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.id = p_member_id AND m.organization_id = p_organization_id AND m.auth_user_id = auth.uid()
      AND m.sync_deleted_at IS NULL)
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_member_in(p_member_id uuid, p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_member_in(p_member_id uuid, p_organization_id uuid) TO authenticated, service_role;
