-- The caller's games under a right are found in one statement: the clubs, each club's member row,
-- its keys and the decision over them. Asked through quorvel.member_has_any_permission, every
-- club paid one more call with settings of its own, and with them a staff member's read of the
-- invite codes cost half as much again as the service key's. The decision over a member's keys
-- is shared by both, so the two answer alike.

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

-- Only the rights lookups, which run as their owner, ask it.
REVOKE EXECUTE ON FUNCTION quorvel.keys_grant_any(text[], text[], text) FROM PUBLIC;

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
