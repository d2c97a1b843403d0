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

-- The expansion in one statement rather than five: each statement of a function runs on its own,
-- and the five cost more than finding the member's keys.
CREATE OR REPLACE FUNCTION quorvel.expand_permission_keys(p_keys text[]) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN ARRAY(
    WITH raw AS (
      SELECT DISTINCT btrim(k) AS k FROM unnest(coalesce(p_keys, '{}')) k WHERE btrim(k) <> ''
    ), held AS (
      SELECT r.k FROM raw r
      UNION ALL
      SELECT t.to_key FROM quorvel.permission_translations t WHERE t.from_key IN (SELECT r.k FROM raw r)
    ), flags AS (
      SELECT bool_or(h.k = 'default') AS is_default,
             bool_or(h.k IN ('default', 'standard_access')) AS is_standard,
             bool_or(h.k IN ('admin', 'org_admin')) AS is_admin
      FROM held h
    )
    SELECT DISTINCT u.k FROM (
      SELECT h.k FROM held h
      UNION ALL SELECT 'standard_access' FROM flags f WHERE f.is_default
      UNION ALL SELECT 'default' FROM flags f WHERE f.is_standard
      UNION ALL SELECT p.key FROM public.permissions p, flags f
                WHERE f.is_admin AND p.key <> 'org_admin' AND p.sync_deleted_at IS NULL
    ) u
    ORDER BY u.k);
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

-- Whether keys a member holds grant any of the wanted ones. The owner's rights need the owner's
-- member number; the number is looked at only when one of them is wanted. A missing key is held
-- by no one, administrators included.
CREATE OR REPLACE FUNCTION quorvel.keys_grant_any(p_held text[], p_wanted text[], p_member_number text)
RETURNS boolean
LANGUAGE plpgsql IMMUTABLE AS $$
DECLARE
  v_key text;
  v_owner boolean;
  v_admin boolean;
BEGIN
  IF cardinality(p_held) IS NULL OR cardinality(p_held) = 0 THEN
    RETURN false;
  END IF;
  v_admin := p_held && ARRAY['admin', 'org_admin'];
  FOREACH v_key IN ARRAY coalesce(p_wanted, '{}') LOOP
    CONTINUE WHEN v_key IS NULL;
    IF v_key IN ('settings_data_transfer', 'settings_delete_club', 'settings_legal_documents', 'can_delete_team') THEN
      IF v_owner IS NULL THEN
        v_owner := quorvel.is_owner_member_number(p_member_number);
      END IF;
      CONTINUE WHEN NOT v_owner;
    END IF;
    IF v_admin OR v_key = ANY (p_held) THEN
      RETURN true;
    END IF;
  END LOOP;
  RETURN false;
END
$$;
-- Only the rights lookups, which run as their owner, ask it.
REVOKE EXECUTE ON FUNCTION quorvel.keys_grant_any(text[], text[], text) FROM PUBLIC;

-- The member's rights are read once for all the keys.
CREATE OR REPLACE FUNCTION quorvel.member_has_any_permission(p_member_id uuid, p_keys text[]) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  IF p_member_id IS NULL THEN
    RETURN false;
  END IF;
  RETURN quorvel.keys_grant_any(quorvel.effective_permission_keys(p_member_id), p_keys,
                                (SELECT m.member_number FROM public.members m
                                 WHERE m.id = p_member_id AND m.sync_deleted_at IS NULL));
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

-- The clubs, each club's member row, its keys and the decision over them in one statement:
-- materialized, as inlined the planner asked for the member and its rights once for every game of
-- the club and every key; and not through quorvel.member_has_any_permission, whose settings of its
-- own cost a call per club. The decision over the keys is shared, so the two answer alike.
CREATE OR REPLACE FUNCTION quorvel.my_game_ids_with_any(p_keys text[]) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN QUERY
    -- The caller's clubs each with the member row quorvel.current_member_id gives, in one read.
    WITH clubs AS MATERIALIZED (
      SELECT DISTINCT ON (m.organization_id) m.organization_id AS org, m.id AS member, m.member_number
      FROM public.members m
      WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
      ORDER BY m.organization_id, m.created_at
    ), entitled AS MATERIALIZED (
      SELECT c.org, c.member FROM clubs c
      WHERE quorvel.keys_grant_any(quorvel.effective_permission_keys(c.member), p_keys, c.member_number)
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
