-- A right removed from the role earlier counts as new when it comes back, so its grant is checked.
CREATE OR REPLACE FUNCTION public.replace_role_permissions(p_role_id uuid, p_permission_ids uuid[]) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_ids uuid[];
BEGIN
  IF cardinality(p_permission_ids) > 500 THEN
    RAISE EXCEPTION 'Too many permission ids' USING ERRCODE = '22023';
  END IF;
  v_ids := ARRAY(SELECT DISTINCT unnest(coalesce(p_permission_ids, '{}')));
  SELECT organization_id INTO v_org FROM public.roles WHERE id = p_role_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL OR NOT coalesce(quorvel.may('updateRole', v_org, NULL), false) THEN
    RAISE EXCEPTION 'permission denied to change the permissions of this role' USING ERRCODE = '42501';
  END IF;
  IF NOT quorvel.can_grant_role(v_org, p_role_id) THEN
    RAISE EXCEPTION 'permission denied to change a role with rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  IF EXISTS (SELECT 1 FROM unnest(v_ids) AS i(id) WHERE NOT EXISTS (SELECT 1 FROM public.permissions p WHERE p.id = i.id)) THEN
    RAISE EXCEPTION 'Unknown permission id' USING ERRCODE = '23503';
  END IF;
  IF NOT quorvel.can_grant_keys(v_org, ARRAY(SELECT p.key FROM public.permissions p WHERE p.id = ANY (v_ids))) THEN
    RAISE EXCEPTION 'permission denied to grant rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  DELETE FROM public.role_permissions WHERE role_id = p_role_id AND permission_id <> ALL (v_ids);
  INSERT INTO public.role_permissions (role_id, permission_id)
  SELECT p_role_id, i.id FROM unnest(v_ids) AS i(id)
  ON CONFLICT (role_id, permission_id) DO NOTHING;
  UPDATE public.roles SET updated_at = now() WHERE id = p_role_id;
  RETURN jsonb_build_object('role_id', p_role_id, 'permission_ids', to_jsonb(v_ids));
END
$$;

REVOKE ALL ON FUNCTION public.replace_role_permissions(p_role_id uuid, p_permission_ids uuid[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.replace_role_permissions(p_role_id uuid, p_permission_ids uuid[]) TO authenticated, service_role;
