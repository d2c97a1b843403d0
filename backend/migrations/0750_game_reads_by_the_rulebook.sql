-- The games, the protocol entries and the tasks are read by the rulebook too: a member reads a
-- game within its game scope, the entries with a protocol read key, the club's tasks with a task
-- read key, and its own tasks (made by it or given to it) in every game it reads. The realtime
-- feed decides their changes for each subscriber under its own session (the per-subscriber way
-- the rules' helpers already take for the chat and the units).
--
-- A delete reaches whoever could read the row before: a game's rule is decided over the clubs
-- where the caller reads every game and the games its scope names, neither of which needs the
-- games row itself, so the rule still holds for a row the capture kept after a real delete. The
-- sets take in tombstones, which a device's delta needs.

-- The caller's member row per club (the earliest live one, as quorvel.current_member_id) where it
-- holds the action, and its game scope there: all games, or the ones named.
CREATE FUNCTION quorvel.my_reading_scopes(p_action text)
RETURNS TABLE (organization_id uuid, all_games boolean, game_ids uuid[])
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
      SELECT DISTINCT ON (m.organization_id) m.organization_id AS org, m.id AS member, m.member_number
      FROM public.members m
      WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
      ORDER BY m.organization_id, m.created_at
    )
    SELECT c.org, (s.member_id IS NULL OR s.scope_mode = 'all'), coalesce(s.game_ids, '{}'::uuid[])
    FROM clubs c
    LEFT JOIN public.member_role_game_scopes s ON s.member_id = c.member
    WHERE v_every OR quorvel.keys_grant_any(quorvel.effective_permission_keys(c.member), v_keys, c.member_number);
END
$$;

-- The clubs where the caller reads the action in every game.
CREATE FUNCTION quorvel.my_club_ids_reading(p_action text) RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.organization_id FROM quorvel.my_reading_scopes(p_action) s WHERE s.all_games
$$;

-- The games named by the caller's selected scopes where it reads the action, each with its club,
-- so that a scope naming another club's game reads nothing there.
CREATE FUNCTION quorvel.my_selected_games_reading(p_action text) RETURNS TABLE (organization_id uuid, game_id uuid)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT s.organization_id, g.id FROM quorvel.my_reading_scopes(p_action) s CROSS JOIN LATERAL unnest(s.game_ids) AS g(id)
  WHERE NOT s.all_games
$$;

-- The games, tombstones included, in which the caller reads the action as a member.
CREATE FUNCTION quorvel.my_game_ids_reading(p_action text) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp
SET plan_cache_mode = force_generic_plan AS $$
BEGIN
  RETURN QUERY
    SELECT g.id FROM public.games g
    JOIN quorvel.my_reading_scopes(p_action) s ON s.organization_id = g.organization_id
    WHERE s.all_games OR g.id = ANY (s.game_ids);
END
$$;

REVOKE EXECUTE ON FUNCTION quorvel.my_reading_scopes(text), quorvel.my_club_ids_reading(text),
  quorvel.my_selected_games_reading(text), quorvel.my_game_ids_reading(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.my_reading_scopes(text), quorvel.my_club_ids_reading(text),
  quorvel.my_selected_games_reading(text), quorvel.my_game_ids_reading(text) TO anon, authenticated, service_role;

-- The guests' own rules (games_guest_read, game_logs_guest_read, game_todos_guest_read) stay.
DROP POLICY games_read ON public.games;
CREATE POLICY games_read ON public.games FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR organization_id IN (SELECT quorvel.my_club_ids_reading('read:games'))
         OR (organization_id, id) IN (SELECT s.organization_id, s.game_id
                                      FROM quorvel.my_selected_games_reading('read:games') s));

DROP POLICY game_logs_read ON public.game_logs;
CREATE POLICY game_logs_read ON public.game_logs FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR game_id IN (SELECT quorvel.my_game_ids_reading('read:protocol')));

-- The club's tasks with a task read key (private ones as before: their creator, their assignee and
-- the game's administrators); a member's own tasks in every game it reads.
DROP POLICY game_todos_read ON public.game_todos;
CREATE POLICY game_todos_read ON public.game_todos FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR (game_id IN (SELECT quorvel.my_game_ids_reading('read:tasks'))
             AND (NOT is_private OR quorvel.can_see_game_todo(game_id, is_private, created_by_member_id,
                                                              assigned_member_id)))
         OR (game_id IN (SELECT quorvel.my_game_ids_reading('read:games'))
             AND (created_by_member_id IN (SELECT quorvel.my_member_ids())
                  OR assigned_member_id IN (SELECT quorvel.my_member_ids()))));
