-- A cup game's phase step is one write, queued by the outbox as transitionCupGamePhase and applied
-- by this procedure: it asks that action, so the app offers the step to whom the procedure takes it
-- from (the game-time keys, a guest's game control, and the game's data and protocol keys that
-- the procedure took before).
DO $$
DECLARE
  v_fn regprocedure := 'public.transition_cup_game_phase(uuid,text,text,timestamptz,text,text,uuid)';
  v_def text := pg_get_functiondef(v_fn);
  v_old text := 'quorvel.may(''procedure:transition_cup_game_phase'', NULL, p_game_id)';
BEGIN
  IF position(v_old IN v_def) = 0 THEN
    RAISE EXCEPTION '% does not ask %', v_fn, v_old;
  END IF;
  EXECUTE replace(v_def, v_old, 'quorvel.may(''transitionCupGamePhase'', NULL, p_game_id)');
END
$$;
