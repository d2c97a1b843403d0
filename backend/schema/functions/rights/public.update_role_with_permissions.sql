-- A NULL name or description stays as it is; NULL rights leave the rights alone, an empty list
-- takes them all.
CREATE OR REPLACE FUNCTION public.update_role_with_permissions(p_role_id uuid, p_name text, p_description text,
                                                               p_permission_ids uuid[])
RETURNS jsonb
LANGUAGE plpgsql SECURITY INVOKER SET search_path = public, pg_temp AS $$
DECLARE
  v_id uuid;
BEGIN
  UPDATE public.roles
     SET name = coalesce(p_name, name), description = coalesce(p_description, description), updated_at = now()
   WHERE id = p_role_id AND sync_deleted_at IS NULL
  RETURNING id INTO v_id;
  IF v_id IS NULL THEN
    -- What an update the row rules filtered answers: nothing changed, and the caller may not.
    RAISE EXCEPTION 'Role update was not applied completely' USING ERRCODE = '42501',
      DETAIL = 'No visible role ' || coalesce(p_role_id::text, 'NULL') || ' for the caller.';
  END IF;
  IF p_permission_ids IS NOT NULL THEN
    PERFORM public.replace_role_permissions(p_role_id, p_permission_ids);
  END IF;
  RETURN jsonb_build_object('role_id', p_role_id);
END
$$;

REVOKE ALL ON FUNCTION public.update_role_with_permissions(p_role_id uuid, p_name text, p_description text, p_permission_ids uuid[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.update_role_with_permissions(p_role_id uuid, p_name text, p_description text, p_permission_ids uuid[]) TO authenticated, service_role;
