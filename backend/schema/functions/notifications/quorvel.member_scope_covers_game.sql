-- Whether a member's game scope covers the game.
CREATE OR REPLACE FUNCTION quorvel.member_scope_covers_game(p_member_id uuid, p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(s.scope_mode, 'all') <> 'selected' OR p_game_id = ANY (coalesce(s.game_ids, '{}'))
  FROM (SELECT 1) AS one
  LEFT JOIN public.member_role_game_scopes s ON s.member_id = p_member_id
$$;

REVOKE ALL ON FUNCTION quorvel.member_scope_covers_game(p_member_id uuid, p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
