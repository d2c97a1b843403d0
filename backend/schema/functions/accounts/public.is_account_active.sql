-- Whether the caller's own member still holds an access permission; false for other accounts'
-- members, so nobody learns anything about members that are not theirs.
CREATE OR REPLACE FUNCTION public.is_account_active(p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.id = p_member_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
      AND m.sync_deleted_at IS NULL
      AND quorvel.effective_permission_keys(m.id) && ARRAY['standard_access', 'default', 'admin', 'org_admin'])
$$;

REVOKE ALL ON FUNCTION public.is_account_active(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.is_account_active(p_member_id uuid) TO anon, authenticated, service_role;
