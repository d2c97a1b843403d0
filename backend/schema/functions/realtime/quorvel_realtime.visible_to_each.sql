-- Which subscribers of one captured change may read its row, all of them in one call. For each
-- subscriber in turn its role and claims are set and the row is read as that subscriber would
-- read it: an insert or update reads the row as it is now, by its key; a delete applies the
-- table's read rules for the subscriber's role to the row as the capture kept it, since the row
-- itself is gone. A rule that fails counts as not readable.
-- Runs with the rights of the gateway's login role, which may switch to the API roles (a
-- SECURITY DEFINER function may not switch roles).
CREATE OR REPLACE FUNCTION quorvel_realtime.visible_to_each(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb)
RETURNS boolean[]
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v_rls boolean;
  v_name text;
  v_key_sql text;
  v_rules jsonb := '{}';
  v_sql text;
  v_sub jsonb;
  v_role text;
  v_ok boolean;
  v_out boolean[] := '{}';
BEGIN
  SELECT c.relrowsecurity, c.relname INTO v_rls, v_name FROM pg_class c WHERE c.oid = p_table;
  IF v_rls AND p_type = 'DELETE' THEN
    -- Permissive rules joined by OR, restrictive ones by AND, as row-level security combines them.
    SELECT jsonb_object_agg(r.rolname, (
      SELECT CASE WHEN bool_or(p.polpermissive) THEN
        'SELECT EXISTS (SELECT 1 FROM jsonb_populate_record(NULL::' || p_table::text || ', $1) AS '
        || quote_ident(v_name) || ' WHERE ('
        || string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' OR ') FILTER (WHERE p.polpermissive) || ')'
        || coalesce(' AND ' || string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' AND ')
                                 FILTER (WHERE NOT p.polpermissive), '')
        || ')' END
      FROM pg_policy p
      WHERE p.polrelid = p_table AND p.polcmd IN ('r', '*') AND p.polqual IS NOT NULL
        AND (0 = ANY (p.polroles)
             OR EXISTS (SELECT 1 FROM unnest(p.polroles) AS g(oid) WHERE pg_has_role(r.oid, g.oid, 'USAGE')))))
      INTO v_rules
      FROM pg_roles r WHERE r.rolname IN ('anon', 'authenticated', 'service_role');
  ELSIF v_rls THEN
    SELECT 'SELECT EXISTS (SELECT 1 FROM ' || p_table::text || ' AS t, jsonb_populate_record(NULL::'
           || p_table::text || ', $1) AS r WHERE '
           || string_agg(format('t.%1$I = r.%1$I', a.attname), ' AND ' ORDER BY k.ord) || ')'
      INTO v_key_sql
      FROM pg_index i
      CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)
      JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum
      WHERE i.indrelid = p_table AND i.indisprimary;
  END IF;

  FOR v_sub IN SELECT value FROM jsonb_array_elements(p_subscribers) LOOP
    v_role := v_sub->>'role';
    v_ok := false;
    IF v_role IN ('anon', 'authenticated', 'service_role') THEN
      PERFORM set_config('role', v_role, true),
              set_config('request.jwt.claims', coalesce(v_sub->'claims', '{}')::text, true),
              set_config('request.jwt.claim.sub', coalesce(v_sub->'claims'->>'sub', ''), true),
              set_config('request.jwt.claim.role', v_role, true);
      BEGIN
        IF NOT has_any_column_privilege(p_table, 'SELECT') THEN
          v_ok := false;
        ELSIF NOT v_rls OR (SELECT r.rolbypassrls FROM pg_roles r WHERE r.rolname = v_role) THEN
          v_ok := true;
        ELSE
          v_sql := CASE WHEN p_type = 'DELETE' THEN v_rules->>v_role ELSE v_key_sql END;
          IF v_sql IS NOT NULL THEN
            EXECUTE v_sql INTO v_ok USING p_row;
          END IF;
        END IF;
      EXCEPTION WHEN OTHERS THEN
        v_ok := false;
      END;
    END IF;
    v_out := v_out || coalesce(v_ok, false);
  END LOOP;
  PERFORM set_config('role', 'none', true);
  RETURN v_out;
END
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.visible_to_each(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.visible_to_each(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb) TO authenticator;
