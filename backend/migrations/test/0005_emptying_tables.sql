-- Empties tables as TRUNCATE ... CASCADE does (the named tables and every table that refers to
-- them), for the tests' resets between cases. TRUNCATE gives each of the hundred-odd tables of
-- the cascade a new file, about 200 ms a reset; a test leaves rows in a few of them, and deleting
-- those few is a hundredth of that. Triggers and foreign keys are off for the deletes (as during a
-- restore): every table that could point at a removed row is emptied too, and no row trigger
-- fires, just as none fires on TRUNCATE.
CREATE SCHEMA IF NOT EXISTS quorvel_test;

CREATE FUNCTION quorvel_test.empty_tables(p_tables regclass[]) RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_table regclass;
  v_rows boolean;
BEGIN
  PERFORM set_config('session_replication_role', 'replica', true);
  FOR v_table IN
    WITH RECURSIVE cascade_set (rel) AS (
      SELECT unnest(p_tables)::oid
      UNION
      SELECT c.conrelid FROM pg_constraint c JOIN cascade_set s ON c.confrelid = s.rel WHERE c.contype = 'f'
    )
    SELECT rel::regclass FROM cascade_set
  LOOP
    EXECUTE format('SELECT EXISTS (SELECT 1 FROM %s)', v_table) INTO v_rows;
    IF v_rows THEN
      EXECUTE format('DELETE FROM %s', v_table);
    END IF;
  END LOOP;
  PERFORM set_config('session_replication_role', 'origin', true);
END
$$;
