-- The reading scopes of each given account for the action: per club, its member row there (the
-- earliest live one) where it holds the action, and its game scope (all games, or the ones named).
-- The rulebook and the members' rights are read at every call, so a revoked right holds from its
-- commit on.
CREATE OR REPLACE FUNCTION quorvel.reading_scopes_of(p_action text, p_uids uuid[])
RETURNS TABLE (uid uuid, organization_id uuid, all_games boolean, game_ids uuid[])
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
DECLARE
  v_every boolean := quorvel.action_held_by(p_action, 'member');
  v_keys text[] := quorvel.action_role_keys(p_action);
BEGIN
  IF NOT v_every AND cardinality(v_keys) = 0 THEN
    RETURN;
  END IF;
  RETURN QUERY
    WITH clubs AS MATERIALIZED (
      SELECT DISTINCT ON (m.auth_user_id, m.organization_id) m.auth_user_id AS account, m.organization_id AS org,
             m.id AS member, m.member_number
      FROM public.members m
      -- Joined, not "= ANY": each member row against every account was most of the time at 500.
      JOIN (SELECT DISTINCT u.id FROM unnest(p_uids) AS u(id)) a ON a.id = m.auth_user_id
      WHERE m.sync_deleted_at IS NULL
      ORDER BY m.auth_user_id, m.organization_id, m.created_at
    ), held AS MATERIALIZED (
      -- Each member's keys as quorvel.effective_permission_keys reads them, in one join for all
      -- members, and expanded and tried once per distinct set of keys: the members of a club share
      -- a few roles, and the two calls per member were most of the time at fifty of them.
      -- The keys come sorted by one sort of all rows, not one per member; an order that differed
      -- would cost one more expansion, never another answer.
      SELECT k.member, coalesce(array_agg(k.key) FILTER (WHERE k.key IS NOT NULL), '{}'::text[]) AS raw
      FROM (SELECT DISTINCT c.member, p.key
            FROM clubs c
            LEFT JOIN public.member_roles mr ON mr.member_id = c.member AND mr.sync_deleted_at IS NULL
            LEFT JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
            LEFT JOIN public.role_permissions rp ON rp.role_id = r.id AND rp.sync_deleted_at IS NULL
            LEFT JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
            WHERE NOT v_every
            ORDER BY c.member, p.key) k
      GROUP BY k.member
    ), distinct_keys AS MATERIALIZED (
      SELECT d.raw, quorvel.expand_permission_keys(d.raw) AS keys FROM (SELECT DISTINCT h.raw FROM held h) d
    ), expanded AS MATERIALIZED (
      SELECT k.raw, k.keys, quorvel.keys_grant_any(k.keys, v_keys, NULL) AS granted FROM distinct_keys k
    )
    SELECT c.account, c.org, (s.member_id IS NULL OR s.scope_mode = 'all'), coalesce(s.game_ids, '{}'::uuid[])
    FROM clubs c
    LEFT JOIN held h ON h.member = c.member
    LEFT JOIN expanded e ON e.raw = h.raw
    LEFT JOIN public.member_role_game_scopes s ON s.member_id = c.member
    -- Keys that grant the action without the owner's member number grant it whatever the number;
    -- only the others are tried with each member's own.
    WHERE v_every OR CASE WHEN e.granted THEN true ELSE quorvel.keys_grant_any(e.keys, v_keys, c.member_number) END;
END
$$;

REVOKE ALL ON FUNCTION quorvel.reading_scopes_of(p_action text, p_uids uuid[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
