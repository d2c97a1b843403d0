-- The match-day procedures' refusal, asked of the rulebook for one action in one game.
CREATE OR REPLACE FUNCTION quorvel.require_may(p_action text, p_game_id uuid) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT coalesce(quorvel.may(p_action, NULL, p_game_id), false) THEN
    RAISE EXCEPTION 'Permission denied for game %', p_game_id
      USING ERRCODE = '42501', HINT = 'Required: ' || p_action;
  END IF;
END
$$;

REVOKE ALL ON FUNCTION quorvel.require_may(p_action text, p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.require_may(p_action text, p_game_id uuid) TO anon, authenticated, service_role;
