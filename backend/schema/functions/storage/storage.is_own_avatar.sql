CREATE OR REPLACE FUNCTION storage.is_own_avatar(p_name text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(array_length(storage.foldername(p_name), 1) = 2
                  AND storage.filename(p_name) IN ('profile.png', 'profile.webp', 'profile.jpg')
                  AND EXISTS (SELECT 1 FROM public.members m
                              WHERE m.id = storage.try_uuid((storage.foldername(p_name))[2])
                                AND m.organization_id = storage.try_uuid((storage.foldername(p_name))[1])
                                AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
                                AND m.sync_deleted_at IS NULL), false)
$$;

REVOKE ALL ON FUNCTION storage.is_own_avatar(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION storage.is_own_avatar(p_name text) TO authenticated, service_role;
