-- Access rules that hold for every role: rights are granted only by those who hold them, the
-- identity columns of members change only through checked procedures, stored answers of applied
-- mutations go back only to the user who applied them, actor columns come from the session, and
-- an e-mail change of an account that reaches beyond one club needs that account or an operator.

-- ---------------------------------------------------------------------------------------------
-- Permission expansion of a key set, shared by members and roles: each key with its one-level
-- translations, "default"/"standard_access" as a pair, and the full catalogue for administrators.
CREATE OR REPLACE FUNCTION quorvel.expand_permission_keys(p_keys text[]) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH raw AS (
    SELECT DISTINCT btrim(k) AS key FROM unnest(coalesce(p_keys, '{}')) k WHERE btrim(k) <> ''
  ), expanded AS (
    SELECT key FROM raw
    UNION SELECT t.to_key FROM raw JOIN quorvel.permission_translations t ON t.from_key = raw.key
  ), paired AS (
    SELECT key FROM expanded
    UNION SELECT 'standard_access' WHERE EXISTS (SELECT 1 FROM expanded WHERE key = 'default')
    UNION SELECT 'default' WHERE EXISTS (SELECT 1 FROM expanded WHERE key IN ('default', 'standard_access'))
  ), admins AS (
    SELECT key FROM paired
    UNION SELECT p.key FROM public.permissions p
      WHERE p.key <> 'org_admin' AND EXISTS (SELECT 1 FROM paired WHERE key IN ('admin', 'org_admin'))
  )
  SELECT coalesce(array_agg(key ORDER BY key), '{}') FROM admins
$$;

CREATE OR REPLACE FUNCTION quorvel.effective_permission_keys(p_member_id uuid) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.expand_permission_keys(ARRAY(
    SELECT p.key
    FROM public.member_roles mr
    JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
    JOIN public.role_permissions rp ON rp.role_id = r.id
    JOIN public.permissions p ON p.id = rp.permission_id
    WHERE mr.member_id = p_member_id))
$$;

-- Whether the caller may hand out every key of a set in an organisation: the owner, an
-- administrator and the service role may hand out anything, everyone else only what the caller's
-- own rights already cover (after expansion, so a role never grants more than its granter has).
CREATE OR REPLACE FUNCTION quorvel.can_grant_keys(p_organization_id uuid, p_keys text[]) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member uuid;
  v_mine text[];
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN true;
  END IF;
  v_member := quorvel.current_member_id(p_organization_id);
  IF v_member IS NULL THEN
    RETURN false;
  END IF;
  IF EXISTS (SELECT 1 FROM public.members WHERE id = v_member AND quorvel.is_owner_member_number(member_number)) THEN
    RETURN true;
  END IF;
  v_mine := quorvel.effective_permission_keys(v_member);
  IF v_mine && ARRAY['admin', 'org_admin'] THEN
    RETURN true;
  END IF;
  RETURN quorvel.expand_permission_keys(p_keys) <@ v_mine;
END
$$;

CREATE OR REPLACE FUNCTION quorvel.role_keys(p_role_id uuid) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT ARRAY(SELECT p.key FROM public.role_permissions rp JOIN public.permissions p ON p.id = rp.permission_id
               WHERE rp.role_id = p_role_id)
$$;

CREATE OR REPLACE FUNCTION quorvel.can_grant_role(p_organization_id uuid, p_role_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.can_grant_keys(p_organization_id, quorvel.role_keys(p_role_id))
$$;

-- Role assignment: the role's rights must be the granter's own (or the granter the owner or an
-- administrator).
DROP POLICY member_roles_write ON public.member_roles;
CREATE POLICY member_roles_write ON public.member_roles FOR ALL
  USING (EXISTS (SELECT 1 FROM public.members m WHERE m.id = member_id
                 AND quorvel.has_any_permission(m.organization_id, '{settings_manage_roles,settings_manage_members}')))
  WITH CHECK (EXISTS (SELECT 1 FROM public.members m JOIN public.roles r ON r.id = role_id
                      WHERE m.id = member_id AND r.organization_id = m.organization_id
                        AND quorvel.has_any_permission(m.organization_id,
                                                       '{settings_manage_roles,settings_manage_members}')
                        AND quorvel.can_grant_role(m.organization_id, r.id)));

-- Adding a right to a role grants it to every holder of the role: the same rule applies.
DROP POLICY role_permissions_write ON public.role_permissions;
CREATE POLICY role_permissions_write ON public.role_permissions FOR ALL
  USING (EXISTS (SELECT 1 FROM public.roles r
                 WHERE r.id = role_id AND quorvel.has_permission(r.organization_id, 'settings_manage_roles')))
  WITH CHECK (EXISTS (SELECT 1 FROM public.roles r JOIN public.permissions p ON p.id = permission_id
                      WHERE r.id = role_id AND quorvel.has_permission(r.organization_id, 'settings_manage_roles')
                        AND quorvel.can_grant_keys(r.organization_id, ARRAY[p.key])));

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
         AND NOT EXISTS (SELECT 1 FROM public.role_permissions rp WHERE rp.role_id = p_role_id AND rp.permission_id = p.id))) THEN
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
  IF NOT quorvel.can_grant_role(v_org, p_role_id) THEN
    RAISE EXCEPTION 'permission denied to grant a role with rights the caller does not hold' USING ERRCODE = '42501';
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

-- ---------------------------------------------------------------------------------------------
-- Member identity: the number (the owner is "<club>-1"), the club and the sign-in user of a member
-- row are set by the procedures that create and remove members, never by a client's own write.
-- A client-created row has no sign-in user, so it cannot borrow an account made for someone else.
CREATE OR REPLACE FUNCTION quorvel.members_guard_identity() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF current_user NOT IN ('anon', 'authenticated') THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'INSERT' THEN
    IF NEW.auth_user_id IS NOT NULL OR quorvel.is_owner_member_number(NEW.member_number) THEN
      RAISE EXCEPTION 'member numbers and sign-in users are assigned by the member procedures'
        USING ERRCODE = '42501';
    END IF;
  ELSIF NEW.member_number IS DISTINCT FROM OLD.member_number OR NEW.auth_user_id IS DISTINCT FROM OLD.auth_user_id
        OR NEW.organization_id IS DISTINCT FROM OLD.organization_id OR NEW.id IS DISTINCT FROM OLD.id THEN
    RAISE EXCEPTION 'member numbers and sign-in users are changed by the member procedures only'
      USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.members_guard_identity() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.members_guard_identity() TO anon, authenticated, service_role;
CREATE TRIGGER members_guard_identity BEFORE INSERT OR UPDATE ON public.members
  FOR EACH ROW EXECUTE FUNCTION quorvel.members_guard_identity();

-- ---------------------------------------------------------------------------------------------
-- Sign-in e-mail of a member's user. The member's own account may always change it. A member
-- manager may change it only for an account that lives in this club alone and administers
-- nothing; an account with members in other clubs, or an administrator or owner, changes its
-- address itself (or an operator of the service does).
CREATE OR REPLACE FUNCTION quorvel.account_reaches_beyond_club(p_user_id uuid, p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.auth_user_id = p_user_id AND m.sync_deleted_at IS NULL
      AND (m.organization_id <> p_organization_id
           OR quorvel.is_owner_member_number(m.member_number)
           OR quorvel.effective_permission_keys(m.id) && ARRAY['admin', 'org_admin']))
$$;

CREATE OR REPLACE FUNCTION public.update_member_email(p_member_id uuid, p_new_email text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members%ROWTYPE;
  v_email text := lower(btrim(coalesce(p_new_email, '')));
  v_own boolean;
BEGIN
  SELECT * INTO v_member FROM public.members WHERE id = p_member_id AND sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Member not found' USING ERRCODE = 'P0002';
  END IF;
  v_own := v_member.auth_user_id IS NOT NULL AND v_member.auth_user_id = auth.uid();
  IF NOT (v_own OR quorvel.is_system_administrator() OR quorvel.is_service_admin()
          OR (quorvel.has_permission(v_member.organization_id, 'settings_manage_members')
              AND NOT quorvel.account_reaches_beyond_club(v_member.auth_user_id, v_member.organization_id))) THEN
    RAISE EXCEPTION 'permission denied to change the e-mail of this member' USING ERRCODE = '42501';
  END IF;
  IF v_email = '' THEN
    RAISE EXCEPTION 'Email is required' USING ERRCODE = '22023';
  END IF;
  IF v_email ~ '[[:cntrl:]]' THEN
    RAISE EXCEPTION 'Unable to validate email address: invalid format' USING ERRCODE = '22023';
  END IF;
  IF v_member.auth_user_id IS NULL THEN
    RAISE EXCEPTION 'Member does not have auth_user_id' USING ERRCODE = 'P0001';
  END IF;
  IF EXISTS (SELECT 1 FROM auth.users WHERE email = v_email AND id <> v_member.auth_user_id) THEN
    RAISE EXCEPTION 'A user with this email address has already been registered' USING ERRCODE = '23505';
  END IF;
  UPDATE auth.users SET email = v_email, updated_at = now() WHERE id = v_member.auth_user_id;
  UPDATE public.members SET email = btrim(p_new_email) WHERE id = p_member_id;
  RETURN jsonb_build_object('success', true, 'memberId', p_member_id, 'email', v_email);
END
$$;

-- Removing a member: an administrator or the owner is removed only by the owner, another
-- administrator or the service; a member manager would otherwise take over the club.
CREATE OR REPLACE FUNCTION public.delete_member(p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members%ROWTYPE;
BEGIN
  SELECT * INTO v_member FROM public.members WHERE id = p_member_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Member not found' USING ERRCODE = 'P0002';
  END IF;
  IF NOT (auth.role() = 'service_role' OR quorvel.has_permission(v_member.organization_id, 'settings_manage_members')) THEN
    RAISE EXCEPTION 'permission denied to delete this member' USING ERRCODE = '42501';
  END IF;
  IF v_member.sync_deleted_at IS NOT NULL THEN
    RETURN jsonb_build_object('success', true, 'memberId', p_member_id, 'alreadyDeleted', true);
  END IF;
  IF (quorvel.is_owner_member_number(v_member.member_number)
      OR quorvel.effective_permission_keys(v_member.id) && ARRAY['admin', 'org_admin'])
     AND NOT quorvel.can_grant_keys(v_member.organization_id, ARRAY['admin']) THEN
    RAISE EXCEPTION 'permission denied to delete an administrator' USING ERRCODE = '42501';
  END IF;
  DELETE FROM public.member_roles WHERE member_id = p_member_id;
  DELETE FROM public.member_role_game_scopes WHERE member_id = p_member_id;
  UPDATE public.members SET sync_deleted_at = now(), auth_user_id = NULL WHERE id = p_member_id;
  IF v_member.auth_user_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.members WHERE auth_user_id = v_member.auth_user_id AND sync_deleted_at IS NULL) THEN
    DELETE FROM auth.users WHERE id = v_member.auth_user_id;
  END IF;
  RETURN jsonb_build_object('success', true, 'memberId', p_member_id);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- A mutation id that was applied before: its stored answer goes back only to the user who
-- applied it. NULL when the id is free (or none was given) and the caller applies its change now.
CREATE OR REPLACE FUNCTION quorvel.claim_own_mutation(p_mutation_id text, p_procedure text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row quorvel.applied_mutations;
BEGIN
  IF quorvel.claim_mutation(p_mutation_id, p_procedure) THEN
    RETURN NULL;
  END IF;
  SELECT * INTO v_row FROM quorvel.applied_mutations WHERE mutation_id = p_mutation_id;
  IF v_row.user_id IS DISTINCT FROM auth.uid() AND auth.role() <> 'service_role' THEN
    RAISE EXCEPTION 'The mutation id % belongs to another user', p_mutation_id USING ERRCODE = '42501';
  END IF;
  IF v_row.procedure <> p_procedure THEN
    RAISE EXCEPTION 'The mutation id % was used by %', p_mutation_id, v_row.procedure USING ERRCODE = 'P0001';
  END IF;
  RETURN coalesce(v_row.result, jsonb_build_object('duplicate', true));
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.claim_own_mutation(text, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.claim_own_mutation(text, text) TO authenticated, service_role;

-- One queued check-in or check-out of a position: applied at most once per mutation id, refused
-- with 40001 when the check-in row moved past the revision the device saw. The acting member is
-- the caller's member in the game's club, never the parameter.
CREATE OR REPLACE FUNCTION public.apply_position_checkin_mutation(
  p_mutation_id text, p_game_id uuid, p_position_id uuid, p_checkin_id uuid, p_log_id uuid,
  p_checked_in boolean, p_occurred_at timestamptz, p_expected_revision integer DEFAULT 0,
  p_actor_member_id uuid DEFAULT NULL, p_position_number text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_org uuid;
  v_actor uuid;
  v_row public.position_checkins;
  v_log public.position_checkin_logs;
  v_number integer := nullif(btrim(coalesce(p_position_number, '')), '')::integer;
  v_result jsonb;
BEGIN
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id;
  IF v_org IS NULL OR NOT quorvel.has_game_permission(p_game_id, 'gameday_stadium_editor') THEN
    RAISE EXCEPTION 'permission denied for position check-in' USING ERRCODE = '42501';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.stadium_locations WHERE id = p_position_id AND organization_id = v_org) THEN
    RAISE EXCEPTION 'position % does not belong to the game''s club', p_position_id USING ERRCODE = 'P0001';
  END IF;
  v_done := quorvel.claim_own_mutation(p_mutation_id, 'apply_position_checkin_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  v_actor := quorvel.current_member_id(v_org);

  SELECT * INTO v_row FROM public.position_checkins WHERE id = p_checkin_id FOR UPDATE;
  IF FOUND THEN
    IF v_row.game_id <> p_game_id OR v_row.position_id <> p_position_id THEN
      RAISE EXCEPTION 'check-in % belongs to another game or position', p_checkin_id USING ERRCODE = 'P0001';
    END IF;
    IF coalesce(p_expected_revision, 0) > 0 AND v_row.revision <> p_expected_revision THEN
      RAISE EXCEPTION 'check-in revision conflict: expected %, found %', p_expected_revision, v_row.revision
        USING ERRCODE = '40001';
    END IF;
    UPDATE public.position_checkins SET
      checked_in = p_checked_in,
      checked_in_at = CASE WHEN p_checked_in THEN p_occurred_at ELSE checked_in_at END,
      checked_out_at = CASE WHEN p_checked_in THEN NULL ELSE p_occurred_at END,
      position_number = coalesce(v_number, position_number),
      revision = revision + 1
    WHERE id = p_checkin_id RETURNING * INTO v_row;
  ELSE
    INSERT INTO public.position_checkins (id, game_id, position_id, checked_in, checked_in_at, checked_out_at,
                                          position_number, revision)
    VALUES (p_checkin_id, p_game_id, p_position_id, p_checked_in,
            CASE WHEN p_checked_in THEN p_occurred_at END, CASE WHEN p_checked_in THEN NULL ELSE p_occurred_at END,
            v_number, 1)
    RETURNING * INTO v_row;
  END IF;

  INSERT INTO public.position_checkin_logs (id, game_id, position_id, checked_in, event_type, occurred_at, source,
                                            actor_member_id, position_number)
  VALUES (p_log_id, p_game_id, p_position_id, p_checked_in,
          CASE WHEN p_checked_in THEN 'check_in' ELSE 'check_out' END, p_occurred_at, p_source, v_actor, v_number)
  RETURNING * INTO v_log;

  v_result := jsonb_build_object('checkin', to_jsonb(v_row), 'log', to_jsonb(v_log));
  PERFORM quorvel.record_mutation_result(p_mutation_id, v_result);
  RETURN v_result;
END
$$;

-- Sets or removes one position's coordinates on the home map (p_away false, map id = club) or on
-- a game's own map; at most once per mutation id, refused with 40001 on a stale revision.
CREATE OR REPLACE FUNCTION public.apply_stadium_coordinate_mutation(
  p_mutation_id text, p_organization_id uuid, p_game_id uuid, p_away boolean, p_entity_id text, p_map_id uuid,
  p_position_id uuid, p_x double precision DEFAULT NULL, p_y double precision DEFAULT NULL,
  p_expected_revision integer DEFAULT 0, p_delete boolean DEFAULT false)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_revision bigint;
  v_map public.game_stadium_maps;
  v_result jsonb;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM public.stadium_locations WHERE id = p_position_id
                 AND organization_id = p_organization_id) THEN
    RAISE EXCEPTION 'position % does not belong to club %', p_position_id, p_organization_id USING ERRCODE = 'P0001';
  END IF;
  IF NOT coalesce(p_delete, false) AND (p_x IS NULL OR p_y IS NULL) THEN
    RAISE EXCEPTION 'coordinates are required' USING ERRCODE = 'P0001';
  END IF;
  IF coalesce(p_away, false) THEN
    SELECT * INTO v_map FROM public.game_stadium_maps WHERE game_id = p_game_id;
    IF NOT FOUND OR v_map.organization_id <> p_organization_id OR (p_map_id IS NOT NULL AND v_map.id <> p_map_id) THEN
      RAISE EXCEPTION 'no stadium map % for game %', p_map_id, p_game_id USING ERRCODE = 'P0001';
    END IF;
    IF NOT quorvel.can_edit_game_map(p_game_id) THEN
      RAISE EXCEPTION 'permission denied for the game map' USING ERRCODE = '42501';
    END IF;
  ELSIF NOT quorvel.has_permission(p_organization_id, 'stadium_manage') OR p_map_id <> p_organization_id THEN
    RAISE EXCEPTION 'permission denied for the stadium map' USING ERRCODE = '42501';
  END IF;
  v_done := quorvel.claim_own_mutation(p_mutation_id, 'apply_stadium_coordinate_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;

  IF coalesce(p_away, false) THEN
    SELECT sync_revision INTO v_revision FROM public.game_stadium_map_positions
      WHERE game_stadium_map_id = v_map.id AND position_id = p_position_id FOR UPDATE;
  ELSE
    SELECT sync_revision INTO v_revision FROM public.position_coordinates
      WHERE map_id = p_organization_id AND position_id = p_position_id FOR UPDATE;
  END IF;
  IF v_revision IS NOT NULL AND coalesce(p_expected_revision, 0) > 0 AND v_revision <> p_expected_revision THEN
    RAISE EXCEPTION 'coordinate revision conflict: expected %, found %', p_expected_revision, v_revision
      USING ERRCODE = '40001';
  END IF;

  IF coalesce(p_away, false) THEN
    IF coalesce(p_delete, false) THEN
      UPDATE public.game_stadium_map_positions SET x_coordinate = NULL, y_coordinate = NULL
        WHERE game_stadium_map_id = v_map.id AND position_id = p_position_id;
      DELETE FROM public.game_stadium_map_positions
        WHERE game_stadium_map_id = v_map.id AND position_id = p_position_id AND instruction_pdf_path_override IS NULL;
    ELSE
      INSERT INTO public.game_stadium_map_positions (id, game_stadium_map_id, position_id, x_coordinate, y_coordinate)
      VALUES (coalesce(quorvel.try_uuid(p_entity_id), gen_random_uuid()), v_map.id, p_position_id, p_x, p_y)
      ON CONFLICT (game_stadium_map_id, position_id)
        DO UPDATE SET x_coordinate = excluded.x_coordinate, y_coordinate = excluded.y_coordinate;
    END IF;
  ELSE
    IF coalesce(p_delete, false) THEN
      DELETE FROM public.position_coordinates WHERE map_id = p_organization_id AND position_id = p_position_id;
    ELSE
      INSERT INTO public.position_coordinates (id, map_id, position_id, x_coordinate, y_coordinate)
      VALUES (coalesce(quorvel.try_uuid(p_entity_id), gen_random_uuid()), p_organization_id, p_position_id, p_x, p_y)
      ON CONFLICT (map_id, position_id)
        DO UPDATE SET x_coordinate = excluded.x_coordinate, y_coordinate = excluded.y_coordinate;
    END IF;
  END IF;
  v_result := jsonb_build_object('applied', true);
  PERFORM quorvel.record_mutation_result(p_mutation_id, v_result);
  RETURN v_result;
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Time setup: the marker entries are written by the signed-in member, whatever the list names.
CREATE OR REPLACE FUNCTION public.apply_game_time_setup_mutation(
  p_mutation_id text, p_game_id uuid, p_expected_revision integer, p_status text, p_kickoff_at timestamptz,
  p_first_half_end_at timestamptz, p_second_half_start_at timestamptz, p_full_time_at timestamptz,
  p_reset_scores boolean, p_markers jsonb)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_game public.games;
  v_actor uuid;
  v_item jsonb;
  v_marker public.game_logs;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_game_time_setup_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_time_control_keys());
  v_actor := quorvel.gameday_actor(p_game_id, NULL);
  IF NOT quorvel.gameday_known_status(p_status) THEN
    RAISE EXCEPTION 'Unknown game status %', p_status USING ERRCODE = 'P0001';
  END IF;
  IF jsonb_typeof(coalesce(p_markers, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_markers must be a list' USING ERRCODE = 'P0001';
  END IF;
  v_game := quorvel.gameday_lock_game(p_game_id);
  IF coalesce(p_expected_revision, 0) <> 0 AND v_game.sync_revision <> p_expected_revision THEN
    RAISE EXCEPTION 'Game changed: revision % expected, % found', p_expected_revision, v_game.sync_revision
      USING ERRCODE = '40001';
  END IF;
  UPDATE public.games SET
    status = p_status, kickoff_at = p_kickoff_at, first_half_end_at = p_first_half_end_at,
    second_half_start_at = p_second_half_start_at, full_time_at = p_full_time_at,
    home_score = CASE WHEN p_reset_scores THEN 0 ELSE home_score END,
    guest_score = CASE WHEN p_reset_scores THEN 0 ELSE guest_score END
  WHERE id = p_game_id RETURNING * INTO v_game;

  PERFORM quorvel.gameday_remove_logs(p_game_id, NULL, true);
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_markers, '[]'::jsonb)) LOOP
    v_marker := jsonb_populate_record(NULL::public.game_logs, v_item);
    INSERT INTO public.game_logs (id, game_id, member_id, event_type, message, created_at, occurred_at,
                                  game_time_seconds, game_time_source, is_time_marker, event_code, team_side,
                                  score_home, score_guest)
    VALUES (coalesce(v_marker.id, gen_random_uuid()), p_game_id,
            CASE WHEN auth.role() = 'service_role' THEN coalesce(v_marker.member_id, v_actor) ELSE v_actor END,
            coalesce(v_marker.event_type, 'game_event'), coalesce(v_marker.message, ''),
            coalesce(v_marker.created_at, now()), coalesce(v_marker.occurred_at, now()), v_marker.game_time_seconds,
            coalesce(v_marker.game_time_source, 'automatic'), true, v_marker.event_code, v_marker.team_side,
            v_marker.score_home, v_marker.score_guest)
    ON CONFLICT (id) DO UPDATE SET
      occurred_at = EXCLUDED.occurred_at, game_time_seconds = EXCLUDED.game_time_seconds,
      game_time_source = EXCLUDED.game_time_source, is_time_marker = true, event_code = EXCLUDED.event_code,
      message = EXCLUDED.message, deleted_at = NULL, sync_deleted_at = NULL
    WHERE public.game_logs.game_id = p_game_id;
  END LOOP;
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('game', to_jsonb(v_game)));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Dashboard dismissals belong to one member: the identifier must be one the caller's own member
-- of that club signs in or is known with (member id, member number, e-mail).
CREATE OR REPLACE FUNCTION quorvel.is_own_user_identifier(p_organization_id uuid, p_identifier text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role' OR EXISTS (
    SELECT 1 FROM public.members m LEFT JOIN auth.users u ON u.id = m.auth_user_id
    WHERE m.organization_id = p_organization_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
      AND m.sync_deleted_at IS NULL
      AND lower(btrim(p_identifier)) IN (m.id::text, lower(btrim(m.member_number)), lower(btrim(m.email)),
                                         lower(u.email)))
$$;
REVOKE EXECUTE ON FUNCTION quorvel.is_own_user_identifier(uuid, text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.is_own_user_identifier(uuid, text) TO anon, authenticated, service_role;

DROP POLICY dashboard_dismissed_games_read ON public.dashboard_dismissed_games;
DROP POLICY dashboard_dismissed_games_insert ON public.dashboard_dismissed_games;
DROP POLICY dashboard_dismissed_games_update ON public.dashboard_dismissed_games;
DROP POLICY dashboard_dismissed_games_delete ON public.dashboard_dismissed_games;
CREATE POLICY dashboard_dismissed_games_read ON public.dashboard_dismissed_games FOR SELECT
  USING (quorvel.is_own_user_identifier(organization_id, user_identifier));
CREATE POLICY dashboard_dismissed_games_insert ON public.dashboard_dismissed_games FOR INSERT
  WITH CHECK (quorvel.can_dismiss_game(organization_id, game_id)
              AND quorvel.is_own_user_identifier(organization_id, user_identifier));
CREATE POLICY dashboard_dismissed_games_update ON public.dashboard_dismissed_games FOR UPDATE
  USING (quorvel.is_own_user_identifier(organization_id, user_identifier))
  WITH CHECK (quorvel.can_dismiss_game(organization_id, game_id)
              AND quorvel.is_own_user_identifier(organization_id, user_identifier));
CREATE POLICY dashboard_dismissed_games_delete ON public.dashboard_dismissed_games FOR DELETE
  USING (quorvel.is_own_user_identifier(organization_id, user_identifier));

-- ---------------------------------------------------------------------------------------------
-- PDF-only buckets: the first migration created them without a type list, so the later
-- inserts that carried one changed nothing.
UPDATE storage.buckets SET allowed_mime_types = ARRAY['application/pdf'], updated_at = now()
WHERE id IN ('instructions_pdf', 'legal_documents');

REVOKE EXECUTE ON FUNCTION quorvel.expand_permission_keys(text[]), quorvel.can_grant_keys(uuid, text[]),
  quorvel.role_keys(uuid), quorvel.can_grant_role(uuid, uuid), quorvel.account_reaches_beyond_club(uuid, uuid)
  FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.expand_permission_keys(text[]), quorvel.can_grant_keys(uuid, text[]),
  quorvel.role_keys(uuid), quorvel.can_grant_role(uuid, uuid), quorvel.account_reaches_beyond_club(uuid, uuid)
  TO anon, authenticated, service_role;
