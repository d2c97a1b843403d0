-- Administrators and the owner keep their roles against members who could not hand those rights
-- out: taking a role from a member needs the right to grant that role, and touching the roles of
-- the owner or of an administrator needs the right to grant "admin" (the owner, an administrator,
-- the service). A club also never loses its last administrator: the change that would leave no
-- live member holding "admin" or "org_admin" is refused at the end of its statement (a procedure
-- that swaps roles adds the new one before it takes the old).

-- The owner, or a member whose live roles make an administrator.
CREATE OR REPLACE FUNCTION quorvel.member_administers(p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_member_id
                   AND (quorvel.is_owner_member_number(m.member_number)
                        OR quorvel.effective_permission_keys(m.id) && ARRAY['admin', 'org_admin']))
$$;

-- Whether the caller may change the roles of a member at all, before the role's own rights count.
CREATE OR REPLACE FUNCTION quorvel.may_change_roles_of(p_organization_id uuid, p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.has_any_permission(p_organization_id, '{settings_manage_roles,settings_manage_members}')
         AND (NOT quorvel.member_administers(p_member_id) OR quorvel.can_grant_keys(p_organization_id, ARRAY['admin']))
$$;

-- Whether the caller may give a member a role of the member's club, or take it.
CREATE OR REPLACE FUNCTION quorvel.may_assign_role(p_member_id uuid, p_role_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.members m JOIN public.roles r ON r.id = p_role_id
                 WHERE m.id = p_member_id AND r.organization_id = m.organization_id
                   AND quorvel.may_change_roles_of(m.organization_id, m.id)
                   AND quorvel.can_grant_role(m.organization_id, r.id))
$$;

DROP POLICY member_roles_write_insert ON public.member_roles;
DROP POLICY member_roles_write_update ON public.member_roles;
DROP POLICY member_roles_write_delete ON public.member_roles;
CREATE POLICY member_roles_write_insert ON public.member_roles FOR INSERT
  WITH CHECK (quorvel.may_assign_role(member_id, role_id));
CREATE POLICY member_roles_write_update ON public.member_roles FOR UPDATE
  USING (quorvel.may_assign_role(member_id, role_id)) WITH CHECK (quorvel.may_assign_role(member_id, role_id));
CREATE POLICY member_roles_write_delete ON public.member_roles FOR DELETE
  USING (quorvel.may_assign_role(member_id, role_id));

-- The member's one role and its game scope, in one transaction: the roles it takes away must be
-- the caller's to grant as well as the one it gives.
CREATE OR REPLACE FUNCTION public.set_member_role_and_game_scope(p_member_id uuid, p_role_id uuid, p_scope_mode text,
                                                                 p_game_ids uuid[]) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_games uuid[];
BEGIN
  SELECT organization_id INTO v_org FROM public.members WHERE id = p_member_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL OR NOT quorvel.may_change_roles_of(v_org, p_member_id) THEN
    RAISE EXCEPTION 'permission denied to assign roles of this member' USING ERRCODE = '42501';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.roles WHERE id = p_role_id AND organization_id = v_org AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'Role not found in this organization' USING ERRCODE = 'P0002';
  END IF;
  IF NOT quorvel.can_grant_role(v_org, p_role_id) THEN
    RAISE EXCEPTION 'permission denied to grant a role with rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  IF EXISTS (SELECT 1 FROM public.member_roles mr
             WHERE mr.member_id = p_member_id AND mr.role_id <> p_role_id AND mr.sync_deleted_at IS NULL
               AND NOT quorvel.can_grant_role(v_org, mr.role_id)) THEN
    RAISE EXCEPTION 'permission denied to take a role with rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  IF p_scope_mode IS NULL OR p_scope_mode NOT IN ('all', 'selected') THEN
    RAISE EXCEPTION 'Invalid scope mode: %', p_scope_mode USING ERRCODE = '22023';
  END IF;
  IF p_scope_mode = 'selected' THEN
    IF cardinality(p_game_ids) > 1000 THEN
      RAISE EXCEPTION 'Too many games' USING ERRCODE = '22023';
    END IF;
    v_games := ARRAY(SELECT DISTINCT g FROM unnest(coalesce(p_game_ids, '{}')) AS g ORDER BY g);
    IF EXISTS (SELECT 1 FROM unnest(v_games) AS g(id)
               WHERE NOT EXISTS (SELECT 1 FROM public.games x WHERE x.id = g.id AND x.organization_id = v_org
                                   AND x.sync_deleted_at IS NULL)) THEN
      RAISE EXCEPTION 'Game not found in this organization' USING ERRCODE = 'P0002';
    END IF;
  ELSE
    v_games := '{}';
  END IF;
  INSERT INTO public.member_roles (member_id, role_id) VALUES (p_member_id, p_role_id)
  ON CONFLICT (member_id, role_id) DO NOTHING;
  DELETE FROM public.member_roles WHERE member_id = p_member_id AND role_id <> p_role_id;
  INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode, game_ids, updated_at)
  VALUES (p_member_id, p_role_id, p_scope_mode, v_games, now())
  ON CONFLICT (member_id) DO UPDATE
    SET role_id = EXCLUDED.role_id, scope_mode = EXCLUDED.scope_mode, game_ids = EXCLUDED.game_ids, updated_at = now();
  RETURN quorvel.member_game_scope_json(p_member_id);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The last administrator.
CREATE OR REPLACE FUNCTION quorvel.organization_has_administrator(p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM public.members m
    JOIN public.member_roles mr ON mr.member_id = m.id AND mr.sync_deleted_at IS NULL
    JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
    JOIN public.role_permissions rp ON rp.role_id = r.id AND rp.sync_deleted_at IS NULL
    JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
    WHERE m.organization_id = p_organization_id AND m.sync_deleted_at IS NULL AND p.key IN ('admin', 'org_admin'))
$$;

-- Before a row that makes an administrator goes (a role of a member, a right of a role, a role, a
-- member): when its club has an administrator now, the club is noted for the check after it.
-- Clients only; the service and the database's own maintenance are not held to it.
CREATE OR REPLACE FUNCTION quorvel.note_administrator_change() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_grants boolean := false;
  v_noted text;
BEGIN
  IF coalesce(auth.role(), '') NOT IN ('authenticated', 'anon') THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  IF OLD.sync_deleted_at IS NOT NULL THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  IF TG_TABLE_NAME = 'member_roles' THEN
    IF TG_OP = 'UPDATE' AND NEW.sync_deleted_at IS NULL AND NEW.role_id = OLD.role_id
       AND NEW.member_id = OLD.member_id THEN
      RETURN NEW;
    END IF;
    SELECT m.organization_id INTO v_org FROM public.members m WHERE m.id = OLD.member_id;
    v_grants := quorvel.role_keys(OLD.role_id) && ARRAY['admin', 'org_admin'];
  ELSIF TG_TABLE_NAME = 'role_permissions' THEN
    IF TG_OP = 'UPDATE' AND NEW.sync_deleted_at IS NULL AND NEW.role_id = OLD.role_id
       AND NEW.permission_id = OLD.permission_id THEN
      RETURN NEW;
    END IF;
    SELECT r.organization_id INTO v_org FROM public.roles r WHERE r.id = OLD.role_id;
    v_grants := EXISTS (SELECT 1 FROM public.permissions p
                        WHERE p.id = OLD.permission_id AND p.key IN ('admin', 'org_admin'));
  ELSIF TG_TABLE_NAME = 'roles' THEN
    IF TG_OP = 'UPDATE' AND NEW.sync_deleted_at IS NULL THEN
      RETURN NEW;
    END IF;
    v_org := OLD.organization_id;
    v_grants := quorvel.role_keys(OLD.id) && ARRAY['admin', 'org_admin'];
  ELSE
    IF TG_OP = 'UPDATE' AND NEW.sync_deleted_at IS NULL AND NEW.organization_id = OLD.organization_id THEN
      RETURN NEW;
    END IF;
    v_org := OLD.organization_id;
    v_grants := quorvel.effective_permission_keys(OLD.id) && ARRAY['admin', 'org_admin'];
  END IF;
  IF v_org IS NULL OR NOT v_grants THEN
    RETURN coalesce(NEW, OLD);
  END IF;
  v_noted := coalesce(current_setting('quorvel.administrated_organizations', true), '');
  IF position(v_org::text IN v_noted) = 0 AND quorvel.organization_has_administrator(v_org) THEN
    PERFORM set_config('quorvel.administrated_organizations', v_noted || v_org::text || ',', true);
  END IF;
  RETURN coalesce(NEW, OLD);
END
$$;

-- After the statement: every noted club that is still there has an administrator.
CREATE OR REPLACE FUNCTION quorvel.keep_an_administrator() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
BEGIN
  FOR v_org IN
    SELECT o.id FROM public.organizations o
    WHERE o.id::text = ANY (string_to_array(coalesce(current_setting('quorvel.administrated_organizations', true), ''), ','))
      AND o.sync_deleted_at IS NULL
  LOOP
    IF NOT quorvel.organization_has_administrator(v_org) THEN
      RAISE EXCEPTION 'A club keeps at least one administrator' USING ERRCODE = 'P0001',
        HINT = 'last_administrator';
    END IF;
  END LOOP;
  RETURN NULL;
END
$$;

DO $$
DECLARE
  v_table text;
BEGIN
  FOREACH v_table IN ARRAY ARRAY['member_roles', 'role_permissions', 'roles', 'members'] LOOP
    EXECUTE format('CREATE TRIGGER note_administrator_change BEFORE UPDATE OR DELETE ON public.%I '
                   'FOR EACH ROW EXECUTE FUNCTION quorvel.note_administrator_change()', v_table);
    EXECUTE format('CREATE CONSTRAINT TRIGGER keep_an_administrator AFTER UPDATE OR DELETE ON public.%I '
                   'DEFERRABLE INITIALLY IMMEDIATE FOR EACH ROW '
                   'WHEN (coalesce(current_setting(''quorvel.administrated_organizations'', true), '''') <> '''') '
                   'EXECUTE FUNCTION quorvel.keep_an_administrator()', v_table);
  END LOOP;
END
$$;

REVOKE EXECUTE ON FUNCTION quorvel.member_administers(uuid), quorvel.may_change_roles_of(uuid, uuid),
  quorvel.may_assign_role(uuid, uuid), quorvel.organization_has_administrator(uuid), quorvel.note_administrator_change(),
  quorvel.keep_an_administrator() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.member_administers(uuid), quorvel.may_change_roles_of(uuid, uuid),
  quorvel.may_assign_role(uuid, uuid), quorvel.organization_has_administrator(uuid), quorvel.note_administrator_change(),
  quorvel.keep_an_administrator() TO anon, authenticated, service_role;
