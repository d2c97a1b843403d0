-- Same answer as before, from the session's prepared decision of the table, prepared here on first
-- use. The prepared statement runs with this function's rights only when executed from here:
-- executed directly by the session it would run with the session's own. Its plan is made once:
-- the row is found by its key whatever the values, and planning it anew took as long as running it.
CREATE OR REPLACE FUNCTION quorvel_realtime.readers_by_scope(p_table regclass, p_type text, p_row jsonb,
                                                             p_subscribers jsonb)
RETURNS boolean[]
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET plan_cache_mode = force_generic_plan
-- A change's decision is a few milliseconds at most: compiling its plan took tens of them.
SET jit = off
AS $$
DECLARE
  v_name text := format('quorvel_readers_%s_%s', p_table::oid, CASE WHEN p_type = 'DELETE' THEN 'gone' ELSE 'now' END);
  v_out boolean[];
  -- The session's mark that the statement is prepared: looking it up in pg_prepared_statements
  -- copied the text of every prepared decision at every change (a tenth of a millisecond with
  -- sixty tables prepared). The list is asked only when the mark is missing, so a mark lost to
  -- a rolled-back transaction costs one lookup, never a second PREPARE.
  v_marked boolean := current_setting('quorvel_realtime.' || v_name, true) IS NOT DISTINCT FROM 'prepared';
BEGIN
  IF NOT v_marked AND NOT EXISTS (SELECT 1 FROM pg_prepared_statements s WHERE s.name = v_name) THEN
    -- Tables whose rules need the per-subscriber way are remembered as such too.
    EXECUTE format('PREPARE %I (jsonb, jsonb) AS %s', v_name,
                   coalesce(quorvel_realtime.decision_statement(p_table, p_type), 'SELECT NULL::boolean[]'));
  END IF;
  IF NOT v_marked THEN
    PERFORM set_config('quorvel_realtime.' || v_name, 'prepared', false);
  END IF;
  -- A utility statement takes no parameters: the values go as quoted literals.
  EXECUTE format('EXECUTE %I (%L::jsonb, %L::jsonb)', v_name, p_row, p_subscribers) INTO v_out;
  RETURN v_out;
END
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.readers_by_scope(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.readers_by_scope(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb) TO authenticator;
