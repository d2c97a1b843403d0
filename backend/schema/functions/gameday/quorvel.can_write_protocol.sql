-- Members' protocol writes and the removal of others' chat messages by the rulebook's keys (the
-- guests' own rules stay: a guest changes only its own entries and messages).
CREATE OR REPLACE FUNCTION quorvel.can_write_protocol(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.may_write_with_any(NULL, p_game_id, quorvel.action_role_keys('createGameLog'))
$$;

REVOKE ALL ON FUNCTION quorvel.can_write_protocol(p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.can_write_protocol(p_game_id uuid) TO anon, authenticated, service_role;
