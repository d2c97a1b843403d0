-- Role assignments, role rights, home-map coordinates and live locations are deleted softly, like
-- the other mirrored tables, so a device's delta learns of a removal instead of waiting for the
-- next full copy. Every rule and procedure that decides rights or answers with these rows ignores
-- the tombstones.

-- A tombstone keeps its natural key (member and role, role and right, map and position, game and
-- member). A new row with that key takes the tombstone's place and its id, one revision on, so the
-- unique key does not refuse it and a device that cached the old id sees the row come back.
CREATE OR REPLACE FUNCTION quorvel.reuse_tombstone() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_row jsonb := to_jsonb(NEW);
  v_match text := '';
  v_column text;
  v_id uuid;
  v_revision bigint;
BEGIN
  FOREACH v_column IN ARRAY TG_ARGV LOOP
    v_match := v_match || format(' AND %I = ($1 ->> %L)::uuid', v_column, v_column);
  END LOOP;
  -- Runs one trigger level down, where soft_delete_row lets the row go for real.
  EXECUTE format('DELETE FROM %s WHERE sync_deleted_at IS NOT NULL%s RETURNING id, sync_revision',
                 TG_RELID::regclass, v_match)
    INTO v_id, v_revision USING v_row;
  IF v_id IS NOT NULL THEN
    NEW.id := v_id;
    NEW.sync_revision := v_revision + 1;
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.reuse_tombstone() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.reuse_tombstone() TO anon, authenticated, service_role;

-- Named after sync_touch so they fire after it and their revision stands.
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.member_roles
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('member_id', 'role_id');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.role_permissions
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('role_id', 'permission_id');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.position_coordinates
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('map_id', 'position_id');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.member_live_locations
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_id', 'member_id');

CREATE TRIGGER soft_delete BEFORE DELETE ON public.member_roles
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();
CREATE TRIGGER soft_delete BEFORE DELETE ON public.role_permissions
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();
CREATE TRIGGER soft_delete BEFORE DELETE ON public.position_coordinates
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();
CREATE TRIGGER soft_delete BEFORE DELETE ON public.member_live_locations
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

CREATE INDEX IF NOT EXISTS member_roles_member_idx ON public.member_roles (member_id) WHERE sync_deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS role_permissions_role_idx ON public.role_permissions (role_id) WHERE sync_deleted_at IS NULL;

-- ---------------------------------------------------------------------------------------------
-- Rights come only from live assignments and live role rights.
CREATE OR REPLACE FUNCTION quorvel.effective_permission_keys(p_member_id uuid) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.expand_permission_keys(ARRAY(
    SELECT p.key
    FROM public.member_roles mr
    JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
    JOIN public.role_permissions rp ON rp.role_id = r.id AND rp.sync_deleted_at IS NULL
    JOIN public.permissions p ON p.id = rp.permission_id
    WHERE mr.member_id = p_member_id AND mr.sync_deleted_at IS NULL))
$$;

CREATE OR REPLACE FUNCTION quorvel.role_keys(p_role_id uuid) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT ARRAY(SELECT p.key FROM public.role_permissions rp JOIN public.permissions p ON p.id = rp.permission_id
               WHERE rp.role_id = p_role_id AND rp.sync_deleted_at IS NULL)
$$;

CREATE OR REPLACE FUNCTION quorvel.member_game_scope_json(p_member_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT jsonb_build_object(
    'member_id', p_member_id,
    'role_id', coalesce(s.role_id, (SELECT mr.role_id FROM public.member_roles mr
                                     WHERE mr.member_id = p_member_id AND mr.sync_deleted_at IS NULL
                                     ORDER BY mr.created_at LIMIT 1)),
    'scope_mode', coalesce(s.scope_mode, 'all'),
    'game_ids', CASE WHEN s.scope_mode = 'selected' THEN to_jsonb(s.game_ids) ELSE '[]'::jsonb END,
    'selected_enabled', coalesce(s.scope_mode = 'selected', false),
    'supported', true)
  FROM (SELECT 1) AS one
  LEFT JOIN public.member_role_game_scopes s ON s.member_id = p_member_id
$$;

-- A right removed from the role earlier counts as new when it comes back, so its grant is checked.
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
  -- Only rights the role does not hold yet are granted here; keeping or removing needs no more.
  IF NOT quorvel.can_grant_keys(v_org, ARRAY(
       SELECT p.key FROM public.permissions p
       WHERE p.id = ANY (v_ids)
         AND NOT EXISTS (SELECT 1 FROM public.role_permissions rp
                         WHERE rp.role_id = p_role_id AND rp.permission_id = p.id AND rp.sync_deleted_at IS NULL))) THEN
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

-- ---------------------------------------------------------------------------------------------
-- Live locations: the count of shares ended, now as tombstones.
CREATE OR REPLACE FUNCTION public.cleanup_stale_live_locations(p_max_age_seconds integer DEFAULT 600)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_count integer;
BEGIN
  UPDATE public.member_live_locations l SET sync_deleted_at = now()
  WHERE l.sync_deleted_at IS NULL
    AND l.updated_at < now() - make_interval(secs => greatest(coalesce(p_max_age_seconds, 600), 60))
    AND quorvel.is_org_member(l.organization_id);
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;

-- The game of a shared location must be a game of the row's own club (the earlier check compared
-- the game's club with itself).
DROP POLICY member_live_locations_write ON public.member_live_locations;
CREATE POLICY member_live_locations_write ON public.member_live_locations FOR ALL
  USING (quorvel.is_own_member(member_id, organization_id))
  WITH CHECK (quorvel.is_own_member(member_id, organization_id)
              AND EXISTS (SELECT 1 FROM public.games g
                          WHERE g.id = member_live_locations.game_id
                            AND g.organization_id = member_live_locations.organization_id));
