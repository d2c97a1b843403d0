-- Role procedures: replacing a role's permissions in one transaction, and a member's role with the
-- games it applies to. Who assigned a role is taken from the session, never from the request.

-- Replaces every permission of a role at once, so a failure leaves the old set in place.
CREATE OR REPLACE FUNCTION public.replace_role_permissions(p_role_id uuid, p_permission_ids uuid[]) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_ids uuid[] := ARRAY(SELECT DISTINCT unnest(coalesce(p_permission_ids, '{}')));
BEGIN
  SELECT organization_id INTO v_org FROM public.roles WHERE id = p_role_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL OR NOT quorvel.has_permission(v_org, 'settings_manage_roles') THEN
    RAISE EXCEPTION 'permission denied to change the permissions of this role' USING ERRCODE = '42501';
  END IF;
  IF EXISTS (SELECT 1 FROM unnest(v_ids) AS i(id) WHERE NOT EXISTS (SELECT 1 FROM public.permissions p WHERE p.id = i.id)) THEN
    RAISE EXCEPTION 'Unknown permission id' USING ERRCODE = '23503';
  END IF;
  DELETE FROM public.role_permissions WHERE role_id = p_role_id AND permission_id <> ALL (v_ids);
  INSERT INTO public.role_permissions (role_id, permission_id)
  SELECT p_role_id, i.id FROM unnest(v_ids) AS i(id)
  ON CONFLICT (role_id, permission_id) DO NOTHING;
  UPDATE public.roles SET updated_at = now() WHERE id = p_role_id;
  RETURN jsonb_build_object('role_id', p_role_id, 'permission_ids', to_jsonb(v_ids));
END
$$;

-- The assigning member of a role row is the caller's member in that organisation.
CREATE OR REPLACE FUNCTION quorvel.member_roles_assigned_by() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.role() IN ('authenticated', 'anon') THEN
    NEW.assigned_by := quorvel.current_member_id((SELECT organization_id FROM public.members WHERE id = NEW.member_id));
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER member_roles_assigned_by BEFORE INSERT OR UPDATE ON public.member_roles
  FOR EACH ROW EXECUTE FUNCTION quorvel.member_roles_assigned_by();

CREATE OR REPLACE FUNCTION quorvel.member_game_scope_json(p_member_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT jsonb_build_object(
    'member_id', p_member_id,
    'role_id', coalesce(s.role_id, (SELECT mr.role_id FROM public.member_roles mr WHERE mr.member_id = p_member_id
                                     ORDER BY mr.created_at LIMIT 1)),
    'scope_mode', coalesce(s.scope_mode, 'all'),
    'game_ids', CASE WHEN s.scope_mode = 'selected' THEN to_jsonb(s.game_ids) ELSE '[]'::jsonb END,
    'selected_enabled', coalesce(s.scope_mode = 'selected', false),
    'supported', true)
  FROM (SELECT 1) AS one
  LEFT JOIN public.member_role_game_scopes s ON s.member_id = p_member_id
$$;

-- Sets a member's one role and the games it applies to ("all", or "selected" games of the club).
CREATE OR REPLACE FUNCTION public.set_member_role_and_game_scope(p_member_id uuid, p_role_id uuid, p_scope_mode text,
                                                                 p_game_ids uuid[]) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_games uuid[];
BEGIN
  SELECT organization_id INTO v_org FROM public.members WHERE id = p_member_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL
     OR NOT quorvel.has_any_permission(v_org, '{settings_manage_roles,settings_manage_members}') THEN
    RAISE EXCEPTION 'permission denied to assign roles of this member' USING ERRCODE = '42501';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.roles WHERE id = p_role_id AND organization_id = v_org AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'Role not found in this organization' USING ERRCODE = 'P0002';
  END IF;
  IF p_scope_mode IS NULL OR p_scope_mode NOT IN ('all', 'selected') THEN
    RAISE EXCEPTION 'Invalid scope mode: %', p_scope_mode USING ERRCODE = '22023';
  END IF;
  IF p_scope_mode = 'selected' THEN
    v_games := ARRAY(SELECT DISTINCT g FROM unnest(coalesce(p_game_ids, '{}')) AS g ORDER BY g);
    IF EXISTS (SELECT 1 FROM unnest(v_games) AS g(id)
               WHERE NOT EXISTS (SELECT 1 FROM public.games x WHERE x.id = g.id AND x.organization_id = v_org)) THEN
      RAISE EXCEPTION 'Game not found in this organization' USING ERRCODE = 'P0002';
    END IF;
  ELSE
    v_games := '{}';
  END IF;
  DELETE FROM public.member_roles WHERE member_id = p_member_id AND role_id <> p_role_id;
  INSERT INTO public.member_roles (member_id, role_id) VALUES (p_member_id, p_role_id)
  ON CONFLICT (member_id, role_id) DO NOTHING;
  INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode, game_ids, updated_at)
  VALUES (p_member_id, p_role_id, p_scope_mode, v_games, now())
  ON CONFLICT (member_id) DO UPDATE
    SET role_id = EXCLUDED.role_id, scope_mode = EXCLUDED.scope_mode, game_ids = EXCLUDED.game_ids, updated_at = now();
  RETURN quorvel.member_game_scope_json(p_member_id);
END
$$;

CREATE OR REPLACE FUNCTION public.get_member_role_game_scope(p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
BEGIN
  SELECT organization_id INTO v_org FROM public.members WHERE id = p_member_id;
  IF v_org IS NULL OR NOT quorvel.is_org_member(v_org) THEN
    RAISE EXCEPTION 'permission denied to read the game scope of this member' USING ERRCODE = '42501';
  END IF;
  RETURN quorvel.member_game_scope_json(p_member_id);
END
$$;

REVOKE EXECUTE ON FUNCTION public.replace_role_permissions(uuid, uuid[]),
  public.set_member_role_and_game_scope(uuid, uuid, text, uuid[]), public.get_member_role_game_scope(uuid),
  quorvel.member_game_scope_json(uuid), quorvel.member_roles_assigned_by() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.replace_role_permissions(uuid, uuid[]),
  public.set_member_role_and_game_scope(uuid, uuid, text, uuid[]), public.get_member_role_game_scope(uuid)
  TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION quorvel.member_roles_assigned_by() TO authenticated, service_role;
