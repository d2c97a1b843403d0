-- With p_counts each table's row count, newest sync time and revision sum (the trigger-kept sync
-- columns move on every insert, update and tombstone); without, only the newest sync time, newest
-- first with a limit so that the planner walks the time index back instead of joining every row.
CREATE OR REPLACE FUNCTION quorvel.offline_sync_summaries(p_organization_id uuid, p_counts boolean) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY INVOKER SET search_path = public, pg_temp AS $$
DECLARE
  v_tables jsonb := '{}'::jsonb;
  v_entry record;
  v_summary jsonb;
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION 'not signed in' USING ERRCODE = '42501';
  END IF;
  IF p_organization_id IS NULL THEN
    RAISE EXCEPTION 'p_organization_id is required' USING ERRCODE = '22023';
  END IF;
  FOR v_entry IN SELECT * FROM quorvel.offline_sync_tables() LOOP
    -- Optional tables that this backend does not have are left out.
    CONTINUE WHEN to_regclass('public.' || quote_ident(v_entry.name)) IS NULL;
    IF p_counts THEN
      EXECUTE format('SELECT jsonb_build_object(''n'', count(*), ''at'', max(sync_updated_at), '
                     '''rev'', coalesce(sum(sync_revision), 0)) FROM public.%I WHERE %s',
                     v_entry.name, v_entry.belongs)
        INTO v_summary USING p_organization_id;
    ELSE
      EXECUTE format('SELECT jsonb_build_object(''at'', (SELECT sync_updated_at FROM public.%I WHERE %s '
                     'ORDER BY sync_updated_at DESC LIMIT 1))', v_entry.name, v_entry.belongs)
        INTO v_summary USING p_organization_id;
    END IF;
    v_tables := v_tables || jsonb_build_object(v_entry.name, v_summary);
  END LOOP;
  RETURN v_tables;
END;
$$;

REVOKE ALL ON FUNCTION quorvel.offline_sync_summaries(p_organization_id uuid, p_counts boolean) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.offline_sync_summaries(p_organization_id uuid, p_counts boolean) TO authenticated, service_role;
