-- The realtime decision asked with each subscriber's account already checked: the gateway reads a
-- token's account claim once, when the channel joins or changes its token, and hands the account
-- id (NULL for none) and whether the claim was no account id. The decision matched every
-- subscriber's claim against the account pattern and cast it at every change, its largest cost
-- per subscriber. Null, as before, when the table's rules need the per-subscriber way.
--
-- The table's grant is asked once per role at each change, not once per subscriber: a subquery
-- without a reference to the subscriber is evaluated once by the statement, still at every change.
--
-- The statement is the table's decision as before, its subscribers unnested from the three arrays
-- in their order. Its name starts as the other prepared decisions' do, so that forget_decisions
-- drops it at every schema change announcement too.
CREATE OR REPLACE FUNCTION quorvel_realtime.readers_by_account(p_table regclass, p_type text, p_row jsonb, p_roles text[],
                                                    p_uids uuid[], p_bad boolean[])
RETURNS boolean[]
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET plan_cache_mode = force_generic_plan
-- A change's decision is a few milliseconds at most: compiling its plan took tens of them.
SET jit = off
AS $$
DECLARE
  v_name text := format('quorvel_readers_%s_%s_by_account', p_table::oid,
                        CASE WHEN p_type = 'DELETE' THEN 'gone' ELSE 'now' END);
  v_statement text;
  v_from int;
  v_to int;
  v_out boolean[];
  -- The session's mark that the statement is prepared: looking it up in pg_prepared_statements
  -- copied the text of every prepared decision at every change (a tenth of a millisecond with
  -- sixty tables prepared). The list is asked only when the mark is missing, so a mark lost to
  -- a rolled-back transaction costs one lookup, never a second PREPARE.
  v_marked boolean := current_setting('quorvel_realtime.' || v_name, true) IS NOT DISTINCT FROM 'prepared';
BEGIN
  IF cardinality(p_roles) IS DISTINCT FROM cardinality(p_uids)
     OR cardinality(p_roles) IS DISTINCT FROM cardinality(p_bad) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'realtime subscribers: roles and accounts differ in number';
  END IF;
  IF NOT v_marked AND NOT EXISTS (SELECT 1 FROM pg_prepared_statements s WHERE s.name = v_name) THEN
    v_statement := quorvel_realtime.decision_statement(p_table, p_type);
    -- The subscribers' source is fixed text of the decision, ahead of any rule's text, from the
    -- claims CTE to the end of the subjects CTE; a text that no longer fits fails to prepare.
    IF v_statement IS NOT NULL THEN
      v_from := strpos(v_statement, 'claims AS MATERIALIZED (');
      v_to := strpos(v_statement, 'FROM claims c');
      IF v_from = 0 OR v_to = 0 OR v_to < v_from THEN
        RAISE EXCEPTION USING ERRCODE = 'XX000', MESSAGE = 'realtime decision: subscriber source not found';
      END IF;
      v_statement := overlay(v_statement PLACING $q$subjects AS MATERIALIZED (
      SELECT e.ord, e.sub_role, e.sub_uid, coalesce(e.sub_bad, false) AS sub_bad
      FROM unnest($2, $3, $4) WITH ORDINALITY AS e(sub_role, sub_uid, sub_bad, ord)$q$
                              FROM v_from FOR v_to - v_from + length('FROM claims c'));
      v_statement := regexp_replace(v_statement,
                       $r$THEN has_any_column_privilege\(('[a-z_]+'), ([0-9]+)::oid, 'SELECT'\)$r$,
                       $r$THEN (SELECT has_any_column_privilege(\1, \2::oid, 'SELECT'))$r$, 'g');
    END IF;
    EXECUTE format('PREPARE %I (jsonb, text[], uuid[], boolean[]) AS %s', v_name,
                   coalesce(v_statement, 'SELECT NULL::boolean[]'));
  END IF;
  IF NOT v_marked THEN
    PERFORM set_config('quorvel_realtime.' || v_name, 'prepared', false);
  END IF;
  -- A utility statement takes no parameters: the values go as quoted literals.
  EXECUTE format('EXECUTE %I (%L::jsonb, %L::text[], %L::uuid[], %L::boolean[])', v_name, p_row, p_roles, p_uids,
                 p_bad) INTO v_out;
  RETURN v_out;
END
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.readers_by_account(p_table regclass, p_type text, p_row jsonb, p_roles text[], p_uids uuid[], p_bad boolean[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.readers_by_account(p_table regclass, p_type text, p_row jsonb, p_roles text[], p_uids uuid[], p_bad boolean[]) TO authenticator;
