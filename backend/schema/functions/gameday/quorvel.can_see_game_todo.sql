-- The service role's account is never asked: it sees every task of a live game.
CREATE OR REPLACE FUNCTION quorvel.can_see_game_todo(p_game_id uuid, p_is_private boolean, p_created_by uuid,
                                                     p_assigned uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT (quorvel.can_see_game_todo_of(ARRAY[auth.role()],
                                       ARRAY[CASE WHEN auth.role() = 'service_role' THEN NULL ELSE auth.uid() END],
                                       p_game_id, p_is_private, p_created_by, p_assigned))[1]
$$;

REVOKE ALL ON FUNCTION quorvel.can_see_game_todo(p_game_id uuid, p_is_private boolean, p_created_by uuid, p_assigned uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.can_see_game_todo(p_game_id uuid, p_is_private boolean, p_created_by uuid, p_assigned uuid) TO PUBLIC, anon, authenticated, service_role;
