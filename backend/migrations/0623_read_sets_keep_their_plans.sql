-- The caller's sets behind the read rules, and the rights lookups they use, keep their plans for
-- the connection. As SQL functions with settings of their own they could not be inlined, so every
-- statement parsed and planned each body anew: a member's read of a small table cost twice the
-- service key's, and a staff member's read of the invite codes asked the rights for every game of
-- the club (now once per club). The same queries in PL/pgSQL are planned once per connection and,
-- being STABLE, read with the calling statement's snapshot as before: every set stays exactly as
-- it was. One answer changes: a missing key is held by no one.
--
-- The lookups by a given club, member or key keep one plan for every value: they find rows by key,
-- and the server's choice of a plan per value planned them anew at every statement, which cost
-- more than running them.

CREATE OR REPLACE FUNCTION quorvel.my_organization_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT DISTINCT m.organization_id FROM public.members m
    WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL;
END
$$;

-- The clubs' games are read in the same query as the clubs, rather than through a second call.
CREATE OR REPLACE FUNCTION quorvel.my_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT g.id FROM public.games g
    WHERE g.organization_id IN (SELECT m.organization_id FROM public.members m
                                WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
                                  AND m.sync_deleted_at IS NULL);
END
$$;

CREATE OR REPLACE FUNCTION quorvel.my_member_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT m.id FROM public.members m
    WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL;
END
$$;

CREATE OR REPLACE FUNCTION quorvel.is_system_administrator() RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
BEGIN
  RETURN auth.role() = 'service_role'
      OR (auth.uid() IS NOT NULL AND EXISTS (SELECT 1 FROM quorvel.system_administrators a WHERE a.user_id = auth.uid()));
END
$$;

CREATE OR REPLACE FUNCTION quorvel.current_member_id(p_organization_id uuid) RETURNS uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN (SELECT m.id FROM public.members m
          WHERE m.organization_id = p_organization_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
            AND m.sync_deleted_at IS NULL
          ORDER BY m.created_at
          LIMIT 1);
END
$$;

-- The same expansion over arrays: the set form built and merged four hashed sets at every call.
CREATE OR REPLACE FUNCTION quorvel.expand_permission_keys(p_keys text[]) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
DECLARE
  v_raw text[];
  v_keys text[];
  v_default boolean;
  v_standard boolean;
BEGIN
  v_raw := ARRAY(SELECT DISTINCT btrim(k) FROM unnest(coalesce(p_keys, '{}')) k WHERE btrim(k) <> '');
  v_keys := v_raw || ARRAY(SELECT t.to_key FROM quorvel.permission_translations t WHERE t.from_key = ANY (v_raw));
  v_default := 'default' = ANY (v_keys);
  v_standard := v_default OR 'standard_access' = ANY (v_keys);
  IF v_default THEN
    v_keys := v_keys || 'standard_access'::text;
  END IF;
  IF v_standard THEN
    v_keys := v_keys || 'default'::text;
  END IF;
  IF v_keys && ARRAY['admin', 'org_admin'] THEN
    v_keys := v_keys || ARRAY(SELECT p.key FROM public.permissions p
                              WHERE p.key <> 'org_admin' AND p.sync_deleted_at IS NULL);
  END IF;
  RETURN ARRAY(SELECT DISTINCT k FROM unnest(v_keys) k ORDER BY k);
END
$$;

CREATE OR REPLACE FUNCTION quorvel.effective_permission_keys(p_member_id uuid) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN quorvel.expand_permission_keys(ARRAY(
    SELECT p.key
    FROM public.member_roles mr
    JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
    JOIN public.role_permissions rp ON rp.role_id = r.id AND rp.sync_deleted_at IS NULL
    JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
    WHERE mr.member_id = p_member_id AND mr.sync_deleted_at IS NULL));
END
$$;

-- Whether the member holds any of the keys, with the member's rights read once for all of them. A
-- missing key is held by no one, administrators included.
CREATE OR REPLACE FUNCTION quorvel.member_has_any_permission(p_member_id uuid, p_keys text[]) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
DECLARE
  v_keys text[];
  v_key text;
  v_owner boolean;
BEGIN
  IF p_member_id IS NULL THEN
    RETURN false;
  END IF;
  v_keys := quorvel.effective_permission_keys(p_member_id);
  IF cardinality(v_keys) = 0 THEN
    RETURN false;
  END IF;
  FOREACH v_key IN ARRAY coalesce(p_keys, '{}') LOOP
    CONTINUE WHEN v_key IS NULL;
    IF v_key IN ('settings_data_transfer', 'settings_delete_club', 'settings_legal_documents', 'can_delete_team') THEN
      IF v_owner IS NULL THEN
        SELECT quorvel.is_owner_member_number(member_number) INTO v_owner FROM public.members
        WHERE id = p_member_id AND sync_deleted_at IS NULL;
        v_owner := coalesce(v_owner, false);
      END IF;
      CONTINUE WHEN NOT v_owner;
    END IF;
    IF 'admin' = ANY (v_keys) OR 'org_admin' = ANY (v_keys) OR v_key = ANY (v_keys) THEN
      RETURN true;
    END IF;
  END LOOP;
  RETURN false;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.member_has_any_permission(uuid, text[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.member_has_any_permission(uuid, text[]) TO anon, authenticated, service_role;

-- One key is the case of one. A missing key is not held: it answered null before, which a
-- caller's IF NOT took for held.
CREATE OR REPLACE FUNCTION quorvel.member_has_permission(p_member_id uuid, p_key text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN quorvel.member_has_any_permission(p_member_id, ARRAY[p_key]);
END
$$;

-- The clubs and their rights are materialized: inlined, the planner asked for the member and its
-- rights once for every game of the club and every key.
CREATE OR REPLACE FUNCTION quorvel.my_game_ids_with_any(p_keys text[]) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN QUERY
    -- The caller's clubs each with the member row quorvel.current_member_id gives, in one read.
    WITH clubs AS MATERIALIZED (
      SELECT DISTINCT ON (m.organization_id) m.organization_id AS org, m.id AS member
      FROM public.members m
      WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
      ORDER BY m.organization_id, m.created_at
    ), entitled AS MATERIALIZED (
      SELECT c.org, c.member FROM clubs c WHERE quorvel.member_has_any_permission(c.member, p_keys)
    )
    SELECT g.id FROM public.games g
    JOIN entitled e ON e.org = g.organization_id
    LEFT JOIN public.member_role_game_scopes s ON s.member_id = e.member
    WHERE g.sync_deleted_at IS NULL
      AND (s.member_id IS NULL OR s.scope_mode = 'all' OR g.id = ANY (s.game_ids));
END
$$;

-- The rights are decided once per club, not twice for every game of it: the same games as
-- quorvel.has_game_permission gives for either right. The service role passed that check for
-- every game of the clubs.
CREATE OR REPLACE FUNCTION quorvel.my_guest_staff_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN QUERY
      SELECT g.id FROM public.games g
      WHERE g.organization_id IN (SELECT quorvel.my_organization_ids()) AND g.sync_deleted_at IS NULL;
  ELSE
    RETURN QUERY SELECT * FROM quorvel.my_game_ids_with_any(ARRAY['game_manage_settings', 'game_manage_data']);
  END IF;
END
$$;

CREATE OR REPLACE FUNCTION quorvel.my_guest_code_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT a.invite_code_id FROM public.game_guest_access a
    WHERE a.member_id IN (SELECT quorvel.my_member_ids()) AND a.invite_code_id IS NOT NULL
      AND a.sync_deleted_at IS NULL;
END
$$;

CREATE OR REPLACE FUNCTION quorvel.my_guest_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY SELECT DISTINCT g.game_id FROM quorvel.guest_games_of(ARRAY(SELECT quorvel.my_member_ids())) AS g;
END
$$;

-- Run once for every dismissal read.
CREATE OR REPLACE FUNCTION quorvel.is_own_user_identifier(p_organization_id uuid, p_identifier text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN auth.role() = 'service_role' OR EXISTS (
    SELECT 1 FROM public.members m LEFT JOIN auth.users u ON u.id = m.auth_user_id
    WHERE m.organization_id = p_organization_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
      AND m.sync_deleted_at IS NULL
      AND lower(btrim(p_identifier)) IN (m.id::text, lower(btrim(m.member_number)), lower(btrim(m.email)),
                                         lower(u.email)));
END
$$;
