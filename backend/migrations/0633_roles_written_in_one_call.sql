-- A role is created with its rights, and renamed with its rights, in one call: a refused right
-- leaves no role behind, and a resent creation finds its role and adds nothing. The calls run as
-- the caller, so the row rules and guards of roles and role rights decide exactly as for single
-- writes.

CREATE OR REPLACE FUNCTION public.create_role_with_permissions(p_role_id uuid, p_organization_id uuid, p_name text,
                                                               p_description text, p_permission_ids uuid[])
RETURNS jsonb
LANGUAGE plpgsql SECURITY INVOKER SET search_path = public, pg_temp AS $$
DECLARE
  v_created integer;
BEGIN
  IF p_role_id IS NULL OR p_organization_id IS NULL THEN
    RAISE EXCEPTION 'p_role_id and p_organization_id are required' USING ERRCODE = '22023';
  END IF;
  IF cardinality(p_permission_ids) > 500 THEN
    RAISE EXCEPTION 'Too many permission ids' USING ERRCODE = '22023';
  END IF;
  INSERT INTO public.roles (id, organization_id, name, description)
  VALUES (p_role_id, p_organization_id, p_name, p_description)
  ON CONFLICT (id) DO NOTHING;
  GET DIAGNOSTICS v_created = ROW_COUNT;
  IF v_created = 0 THEN
    RETURN jsonb_build_object('role_id', p_role_id, 'created', false);
  END IF;
  INSERT INTO public.role_permissions (role_id, permission_id)
  SELECT p_role_id, i.id FROM (SELECT DISTINCT unnest(coalesce(p_permission_ids, '{}')) AS id) i
  ON CONFLICT (role_id, permission_id) DO NOTHING;
  RETURN jsonb_build_object('role_id', p_role_id, 'created', true);
END
$$;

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

REVOKE EXECUTE ON FUNCTION public.create_role_with_permissions(uuid, uuid, text, text, uuid[]),
  public.update_role_with_permissions(uuid, text, text, uuid[]) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.create_role_with_permissions(uuid, uuid, text, text, uuid[]),
  public.update_role_with_permissions(uuid, text, text, uuid[]) TO authenticated, service_role;
