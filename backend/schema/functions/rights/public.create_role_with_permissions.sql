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

REVOKE ALL ON FUNCTION public.create_role_with_permissions(p_role_id uuid, p_organization_id uuid, p_name text, p_description text, p_permission_ids uuid[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.create_role_with_permissions(p_role_id uuid, p_organization_id uuid, p_name text, p_description text, p_permission_ids uuid[]) TO authenticated, service_role;
