-- The realtime decision asked with the subscribers' roles and accounts as two text arrays instead
-- of their claims as JSON: the decision reads no other claim, and the claims of fifty subscribers
-- were most of what the decision parsed, twice (as the argument and as the prepared statement's
-- quoted value). Null when the table's rules need the per-subscriber way; the caller then asks
-- visible_to with the claims.
--
-- The statement is the table's decision as before, its subscribers unnested from the arrays in
-- their order. Its name starts as the other prepared decisions' do, so that forget_decisions drops
-- it at every schema change announcement too.
CREATE OR REPLACE FUNCTION quorvel_realtime.readers_by_subject(p_table regclass, p_type text, p_row jsonb, p_roles text[],
                                                    p_subs text[])
RETURNS boolean[]
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET plan_cache_mode = force_generic_plan
-- A change's decision is a few milliseconds at most: compiling its plan took tens of them.
SET jit = off
AS $$
DECLARE
  v_name text := format('quorvel_readers_%s_%s_by_subject', p_table::oid,
                        CASE WHEN p_type = 'DELETE' THEN 'gone' ELSE 'now' END);
  v_statement text;
  v_out boolean[];
  -- The session's mark that the statement is prepared: looking it up in pg_prepared_statements
  -- copied the text of every prepared decision at every change (a tenth of a millisecond with
  -- sixty tables prepared). The list is asked only when the mark is missing, so a mark lost to
  -- a rolled-back transaction costs one lookup, never a second PREPARE.
  v_marked boolean := current_setting('quorvel_realtime.' || v_name, true) IS NOT DISTINCT FROM 'prepared';
BEGIN
  IF cardinality(p_roles) IS DISTINCT FROM cardinality(p_subs) THEN
    RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'realtime subscribers: roles and accounts differ in number';
  END IF;
  IF NOT v_marked AND NOT EXISTS (SELECT 1 FROM pg_prepared_statements s WHERE s.name = v_name) THEN
    v_statement := quorvel_realtime.decision_statement(p_table, p_type);
    -- The subscribers' source is fixed text of the decision, ahead of any rule's text; a text
    -- that no longer fits fails to prepare.
    IF v_statement IS NOT NULL THEN
      v_statement := replace(v_statement, $q$
      SELECT e.ord, e.value ->> 'role' AS sub_role, e.value -> 'claims' ->> 'sub' AS sub,
             (e.value -> 'claims' ->> 'sub') ~* $q$, $q$
      SELECT e.ord, e.sub_role, e.sub,
             e.sub ~* $q$);
      v_statement := replace(v_statement, 'FROM jsonb_array_elements($2) WITH ORDINALITY AS e(value, ord)',
                             'FROM unnest($2, $3) WITH ORDINALITY AS e(sub_role, sub, ord)');
    END IF;
    EXECUTE format('PREPARE %I (jsonb, text[], text[]) AS %s', v_name, coalesce(v_statement, 'SELECT NULL::boolean[]'));
  END IF;
  IF NOT v_marked THEN
    PERFORM set_config('quorvel_realtime.' || v_name, 'prepared', false);
  END IF;
  -- A utility statement takes no parameters: the values go as quoted literals, now short ones.
  EXECUTE format('EXECUTE %I (%L::jsonb, %L::text[], %L::text[])', v_name, p_row, p_roles, p_subs) INTO v_out;
  RETURN v_out;
END
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.readers_by_subject(p_table regclass, p_type text, p_row jsonb, p_roles text[], p_subs text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.readers_by_subject(p_table regclass, p_type text, p_row jsonb, p_roles text[], p_subs text[]) TO authenticator;
