CREATE OR REPLACE FUNCTION quorvel.gameday_lock_game(p_game_id uuid) RETURNS public.games
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_game public.games;
BEGIN
  SELECT * INTO v_game FROM public.games WHERE id = p_game_id AND sync_deleted_at IS NULL FOR UPDATE;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Game % not found', p_game_id USING ERRCODE = 'P0001';
  END IF;
  RETURN v_game;
END
$$;

REVOKE ALL ON FUNCTION quorvel.gameday_lock_game(p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
