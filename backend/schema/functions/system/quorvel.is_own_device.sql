-- The caller registered the device or has a session of an own member on it.
CREATE OR REPLACE FUNCTION quorvel.is_own_device(p_device_id text, p_registered_by uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
  SELECT auth.uid() IS NOT NULL AND (p_registered_by = auth.uid() OR EXISTS (
    SELECT 1 FROM public.device_sessions s JOIN public.members m ON m.id = s.member_id
    WHERE s.device_id = p_device_id AND m.auth_user_id = auth.uid()
      AND m.sync_deleted_at IS NULL))
$$;

REVOKE ALL ON FUNCTION quorvel.is_own_device(p_device_id text, p_registered_by uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_own_device(p_device_id text, p_registered_by uuid) TO authenticated, service_role;
