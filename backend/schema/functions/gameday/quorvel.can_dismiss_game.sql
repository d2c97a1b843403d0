-- Hiding a game from one's home and showing it again ask the rulebook's actions in the game, so
-- they keep to the member's game scope as every other read and write of a game does.
CREATE OR REPLACE FUNCTION quorvel.can_dismiss_game(p_organization_id uuid, p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(quorvel.may('dismissGame', NULL, p_game_id), false)
     AND EXISTS (SELECT 1 FROM public.games g WHERE g.id = p_game_id AND g.organization_id = p_organization_id
                   AND g.sync_deleted_at IS NULL)
$$;

REVOKE ALL ON FUNCTION quorvel.can_dismiss_game(p_organization_id uuid, p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.can_dismiss_game(p_organization_id uuid, p_game_id uuid) TO anon, authenticated, service_role;
