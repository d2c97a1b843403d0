CREATE OR REPLACE FUNCTION quorvel.role_keys(p_role_id uuid)
 RETURNS text[]
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  SELECT ARRAY(SELECT p.key FROM public.role_permissions rp JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
               WHERE rp.role_id = p_role_id AND rp.sync_deleted_at IS NULL)
$$;

REVOKE ALL ON FUNCTION quorvel.role_keys(p_role_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.role_keys(p_role_id uuid) TO anon, authenticated, service_role;
