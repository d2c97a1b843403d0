-- Role editing keeps to the granter's own rights in both directions: a role whose rights the
-- caller could not hand out (the administrators' role, for a member who only manages roles) is
-- neither renamed, stripped of rights nor deleted by that caller. Names and descriptions are
-- bounded.

ALTER TABLE public.roles
  ADD CONSTRAINT roles_name_length CHECK (char_length(name) BETWEEN 1 AND 100),
  ADD CONSTRAINT roles_description_length CHECK (description IS NULL OR char_length(description) <= 1000);

-- Changing or deleting a role: the caller must be able to grant every right the role holds now.
CREATE OR REPLACE FUNCTION quorvel.roles_guard_granter() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF coalesce(auth.role(), '') NOT IN ('authenticated', 'anon') THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  IF NOT quorvel.can_grant_role(OLD.organization_id, OLD.id) THEN
    RAISE EXCEPTION 'permission denied to change a role with rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  RETURN coalesce(NEW, OLD);
END
$$;
CREATE TRIGGER roles_guard_granter BEFORE UPDATE OR DELETE ON public.roles
  FOR EACH ROW EXECUTE FUNCTION quorvel.roles_guard_granter();

-- Taking a right from a role, row by row: the same rule.
DROP POLICY role_permissions_write ON public.role_permissions;
CREATE POLICY role_permissions_write ON public.role_permissions FOR ALL
  USING (EXISTS (SELECT 1 FROM public.roles r
                 WHERE r.id = role_id AND quorvel.has_permission(r.organization_id, 'settings_manage_roles')
                   AND quorvel.can_grant_role(r.organization_id, r.id)))
  WITH CHECK (EXISTS (SELECT 1 FROM public.roles r JOIN public.permissions p ON p.id = permission_id
                      WHERE r.id = role_id AND quorvel.has_permission(r.organization_id, 'settings_manage_roles')
                        AND quorvel.can_grant_keys(r.organization_id, ARRAY[p.key])));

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
  IF v_org IS NULL OR NOT quorvel.has_permission(v_org, 'settings_manage_roles') THEN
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

REVOKE EXECUTE ON FUNCTION quorvel.roles_guard_granter() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.roles_guard_granter() TO anon, authenticated, service_role;
