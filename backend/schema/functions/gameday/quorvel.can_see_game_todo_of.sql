-- For each (role, account) pair in order, whether it sees the task, as the game's club member the
-- account is there (its earliest live member row) or as the service role.
CREATE OR REPLACE FUNCTION quorvel.can_see_game_todo_of(p_roles text[], p_uids uuid[], p_game_id uuid, p_is_private boolean,
                                             p_created_by uuid, p_assigned uuid) RETURNS boolean[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH game AS (
    SELECT g.organization_id FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL
  ), subjects AS (
    SELECT s.ord, coalesce(s.role = 'service_role', false) AS service, s.uid
    FROM unnest(p_roles, p_uids) WITH ORDINALITY AS s(role, uid, ord)
  ), own AS (
    SELECT DISTINCT ON (m.auth_user_id) m.auth_user_id AS uid, m.id
    FROM game g JOIN public.members m ON m.organization_id = g.organization_id
    WHERE m.auth_user_id = ANY (p_uids) AND m.sync_deleted_at IS NULL
    ORDER BY m.auth_user_id, m.created_at
  ), admin_roles AS MATERIALIZED (
    -- The keys of a member's roles add up, so one role that grants administration is enough; the
    -- members of a club share few roles, each expanded once.
    SELECT r.id FROM public.roles r
    WHERE p_is_private AND r.sync_deleted_at IS NULL
      AND r.id IN (SELECT mr.role_id FROM public.member_roles mr
                   WHERE mr.member_id IN (SELECT o.id FROM own o) AND mr.sync_deleted_at IS NULL)
      AND quorvel.expand_permission_keys(quorvel.role_keys(r.id)) && ARRAY['admin', 'org_admin']
  ), admins AS (
    -- Administrators whose game scope, if any, takes in the game.
    SELECT DISTINCT mr.member_id FROM public.member_roles mr JOIN admin_roles a ON a.id = mr.role_id
    WHERE mr.member_id IN (SELECT o.id FROM own o) AND mr.sync_deleted_at IS NULL
      AND NOT EXISTS (SELECT 1 FROM public.member_role_game_scopes sc
                      WHERE sc.member_id = mr.member_id AND sc.scope_mode <> 'all'
                        AND NOT coalesce(p_game_id = ANY (sc.game_ids), false))
  )
  SELECT coalesce(array_agg(coalesce(
           EXISTS (SELECT 1 FROM game) AND (s.service OR o.id IS NOT NULL)
           AND (NOT p_is_private OR s.service OR o.id IN (p_created_by, p_assigned)
                OR o.id IN (SELECT a.member_id FROM admins a)),
           false) ORDER BY s.ord), '{}')
  FROM subjects s LEFT JOIN own o ON o.uid = s.uid
$$;

REVOKE ALL ON FUNCTION quorvel.can_see_game_todo_of(p_roles text[], p_uids uuid[], p_game_id uuid, p_is_private boolean, p_created_by uuid, p_assigned uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
