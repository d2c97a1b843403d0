-- Per-game access is served by this backend for every member, so choosing "selected games" is
-- offered also to a member who has all games today.
CREATE OR REPLACE FUNCTION quorvel.member_game_scope_json(p_member_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT jsonb_build_object(
    'member_id', p_member_id,
    'role_id', coalesce(s.role_id, (SELECT mr.role_id FROM public.member_roles mr
                                     WHERE mr.member_id = p_member_id AND mr.sync_deleted_at IS NULL
                                     ORDER BY mr.created_at LIMIT 1)),
    'scope_mode', coalesce(s.scope_mode, 'all'),
    'game_ids', CASE WHEN s.scope_mode = 'selected' THEN to_jsonb(s.game_ids) ELSE '[]'::jsonb END,
    'selected_enabled', true,
    'supported', true)
  FROM (SELECT 1) AS one
  LEFT JOIN public.member_role_game_scopes s ON s.member_id = p_member_id
$$;

REVOKE ALL ON FUNCTION quorvel.member_game_scope_json(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
