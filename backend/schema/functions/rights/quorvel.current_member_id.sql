-- The caller's member row in an organisation (null when the caller has none there).
CREATE OR REPLACE FUNCTION quorvel.current_member_id(p_organization_id uuid) RETURNS uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN (SELECT m.id FROM public.members m
          WHERE m.organization_id = p_organization_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
            AND m.sync_deleted_at IS NULL
          ORDER BY m.created_at
          LIMIT 1);
END
$$;

REVOKE ALL ON FUNCTION quorvel.current_member_id(p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.current_member_id(p_organization_id uuid) TO anon, authenticated, service_role;
