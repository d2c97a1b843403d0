-- The member's expanded rights, the reading keys left out before the expansion.
CREATE OR REPLACE FUNCTION quorvel.writing_permission_keys(p_member_id uuid) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.expand_permission_keys(ARRAY(
    SELECT p.key
    FROM public.member_roles mr
    JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
    JOIN public.role_permissions rp ON rp.role_id = r.id AND rp.sync_deleted_at IS NULL
    JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
    WHERE mr.member_id = p_member_id AND mr.sync_deleted_at IS NULL
      AND p.key <> ALL (quorvel.reading_permission_keys())))
$$;

REVOKE ALL ON FUNCTION quorvel.writing_permission_keys(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.writing_permission_keys(p_member_id uuid) TO anon, authenticated, service_role;
