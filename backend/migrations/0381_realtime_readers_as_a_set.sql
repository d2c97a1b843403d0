-- Which subscribers may read a captured change, decided for all of them in one statement. The
-- read rules are written over the caller's sets (my_organization_ids(), my_game_ids(),
-- my_member_ids()) and the caller's id and role. Those are computed here for every subscriber at
-- once, from its claims, and the table's own rules are applied with them in place of the
-- session's: one statement per change, however many club members listen, instead of switching
-- role and claims and running the rule once per subscriber.
--
-- The sets are the same as the functions': a club where the account has a live member row, the
-- games of those clubs, and the account's member rows (tombstones included).
--
-- Rules calling anything else of their own (a per-row helper, the session's settings, the
-- session's user) cannot be applied that way; the answer is then null and the caller decides
-- per subscriber as before. The rules are read from the catalogue at every change, so a changed
-- rule holds from its commit on.
CREATE FUNCTION quorvel_realtime.readers_by_scope(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb)
RETURNS boolean[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v_rls boolean;
  v_name text;
  v_source text;
  v_role text;
  v_rule text;
  v_decide text := '';
  v_rules_text text := '';
  v_sql text;
  v_out boolean[];
BEGIN
  SELECT c.relrowsecurity, quote_ident(c.relname) INTO v_rls, v_name FROM pg_class c WHERE c.oid = p_table;
  IF v_rls IS NULL THEN
    RETURN NULL;
  END IF;
  IF v_rls AND EXISTS (
      SELECT 1 FROM pg_policy p
      JOIN pg_depend d ON d.classid = 'pg_policy'::regclass AND d.objid = p.oid AND d.refclassid = 'pg_proc'::regclass
      JOIN pg_proc f ON f.oid = d.refobjid
      WHERE p.polrelid = p_table AND p.polcmd IN ('r', '*')
        AND f.oid NOT IN ('auth.uid()'::regprocedure, 'auth.role()'::regprocedure,
                          'quorvel.my_organization_ids()'::regprocedure, 'quorvel.my_game_ids()'::regprocedure,
                          'quorvel.my_member_ids()'::regprocedure)
        AND (f.pronamespace <> 'pg_catalog'::regnamespace
             OR f.proname IN ('current_setting', 'set_config', 'pg_has_role', 'has_table_privilege',
                              'has_column_privilege', 'has_any_column_privilege'))) THEN
    RETURN NULL;
  END IF;

  IF v_rls THEN
    IF p_type = 'DELETE' THEN
      -- The row is gone: the rules apply to the row as the capture kept it.
      v_source := format('SELECT * FROM jsonb_populate_record(NULL::%s, $1)', p_table);
    ELSE
      -- An insert or update: the row as it is now, by its key, read once for all subscribers.
      SELECT format('SELECT * FROM %s AS t WHERE (', p_table)
             || string_agg(format('t.%I', a.attname), ', ' ORDER BY k.ord) || ') = (SELECT '
             || string_agg(format('k.%I', a.attname), ', ' ORDER BY k.ord)
             || format(' FROM jsonb_populate_record(NULL::%s, $1) AS k)', p_table)
        INTO v_source
        FROM pg_index i
        CROSS JOIN LATERAL unnest(i.indkey) WITH ORDINALITY AS k(attnum, ord)
        JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = k.attnum
        WHERE i.indrelid = p_table AND i.indisprimary;
    END IF;
  END IF;

  -- Only the roles that listen: each adds its rules to the statement that is planned.
  FOR v_role IN SELECT DISTINCT e.value ->> 'role' FROM jsonb_array_elements(p_subscribers) AS e(value)
                WHERE e.value ->> 'role' IN ('anon', 'authenticated', 'service_role') LOOP
    IF NOT v_rls OR (SELECT r.rolbypassrls FROM pg_roles r WHERE r.rolname = v_role) THEN
      v_rule := 'true';
    ELSE
      -- Permissive rules joined by OR, restrictive ones by AND, as row-level security combines
      -- them; without a permissive rule nothing is readable.
      SELECT coalesce('(' || string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' OR ')
                               FILTER (WHERE p.polpermissive) || ')'
                      || coalesce(' AND ' || string_agg('(' || pg_get_expr(p.polqual, p.polrelid) || ')', ' AND ')
                                               FILTER (WHERE NOT p.polpermissive), ''),
                      'false')
        INTO v_rule
        FROM pg_roles r
        LEFT JOIN pg_policy p ON p.polrelid = p_table AND p.polcmd IN ('r', '*') AND p.polqual IS NOT NULL
          AND (0 = ANY (p.polroles)
               OR EXISTS (SELECT 1 FROM unnest(p.polroles) AS g(oid) WHERE pg_has_role(r.oid, g.oid, 'USAGE')))
        WHERE r.rolname = v_role;
      -- The session's user and role would be this function's owner, not the subscriber's.
      IF v_rule ~* '\m(current_user|session_user|current_role)\M' THEN
        RETURN NULL;
      END IF;
      v_rules_text := v_rules_text || v_rule;
      v_rule := replace(replace(replace(replace(replace(v_rule,
                  'auth.uid()', 'quorvel_subscriber.sub_uid'),
                  'auth.role()', 'quorvel_subscriber.sub_role'),
                  'quorvel.my_organization_ids()', 'unnest(quorvel_subscriber.sub_organization_ids)'),
                  'quorvel.my_game_ids()', 'unnest(quorvel_subscriber.sub_game_ids)'),
                  'quorvel.my_member_ids()', 'unnest(quorvel_subscriber.sub_member_ids)');
      -- A subject that is no account id fails, as reading auth.uid() would.
      v_rule := format('NOT quorvel_subscriber.sub_bad AND EXISTS (SELECT 1 FROM quorvel_row AS %s WHERE (%s))',
                       v_name, v_rule);
    END IF;
    v_decide := v_decide || format(' WHEN %L THEN has_any_column_privilege(%L, %s::oid, ''SELECT'') AND (%s)',
                                   v_role, v_role, p_table::oid, v_rule);
  END LOOP;

  IF v_decide = '' THEN
    RETURN array_fill(false, ARRAY[jsonb_array_length(p_subscribers)]);
  END IF;

  -- One statement: every subscriber's sets, then the rules with them. A set no rule uses is not
  -- computed.
  v_sql := format($q$
    WITH quorvel_row AS MATERIALIZED (%s), claims AS MATERIALIZED (
      SELECT e.ord, e.value ->> 'role' AS sub_role, e.value -> 'claims' ->> 'sub' AS sub,
             (e.value -> 'claims' ->> 'sub') ~* '^\{?[0-9a-f]{8}-?([0-9a-f]{4}-?){3}[0-9a-f]{12}\}?$' AS valid
      FROM jsonb_array_elements($2) WITH ORDINALITY AS e(value, ord)
    ), subjects AS MATERIALIZED (
      SELECT c.ord, c.sub_role, CASE WHEN c.valid THEN c.sub::uuid END AS sub_uid,
             coalesce(c.sub <> '' AND NOT c.valid, false) AS sub_bad
      FROM claims c
    ), quorvel_subscriber AS MATERIALIZED (
      SELECT s.ord, s.sub_role, s.sub_uid, s.sub_bad, o.ids AS sub_organization_ids,
             %s AS sub_game_ids,
             %s AS sub_member_ids
      FROM subjects s
      CROSS JOIN LATERAL (SELECT %s AS ids) o
    )
    SELECT coalesce(array_agg(coalesce(CASE quorvel_subscriber.sub_role %s ELSE false END, false)
                              ORDER BY quorvel_subscriber.ord), '{}')
    FROM quorvel_subscriber$q$,
    coalesce(v_source, format('SELECT * FROM %s WHERE false', p_table)),
    CASE WHEN v_rules_text LIKE '%quorvel.my_game_ids()%'
         THEN 'ARRAY(SELECT g.id FROM public.games g WHERE g.organization_id = ANY (o.ids))' ELSE '''{}''::uuid[]' END,
    CASE WHEN v_rules_text LIKE '%quorvel.my_member_ids()%'
         THEN 'ARRAY(SELECT m.id FROM public.members m WHERE m.auth_user_id = s.sub_uid)'
         ELSE '''{}''::uuid[]' END,
    CASE WHEN v_rules_text ~ 'quorvel\.my_(organization|game)_ids\(\)'
         THEN 'ARRAY(SELECT DISTINCT m.organization_id FROM public.members m WHERE m.auth_user_id = s.sub_uid '
              'AND m.sync_deleted_at IS NULL)'
         ELSE '''{}''::uuid[]' END,
    v_decide);
  EXECUTE v_sql INTO v_out USING p_row, p_subscribers;
  RETURN v_out;
END
$$;
REVOKE ALL ON FUNCTION quorvel_realtime.readers_by_scope(regclass, text, jsonb, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel_realtime.readers_by_scope(regclass, text, jsonb, jsonb) TO authenticator;

-- The entry point the gateway calls: the set answer where the rules allow one, else the rules of
-- each subscriber in turn (the former function, its role and claims set as a request of its own
-- would have them).
ALTER FUNCTION quorvel_realtime.visible_to(regclass, text, jsonb, jsonb) RENAME TO visible_to_each;

CREATE FUNCTION quorvel_realtime.visible_to(p_table regclass, p_type text, p_row jsonb, p_subscribers jsonb)
RETURNS boolean[]
LANGUAGE sql SET search_path = pg_catalog, pg_temp AS $$
  SELECT coalesce(quorvel_realtime.readers_by_scope(p_table, p_type, p_row, p_subscribers),
                  quorvel_realtime.visible_to_each(p_table, p_type, p_row, p_subscribers))
$$;
REVOKE ALL ON FUNCTION quorvel_realtime.visible_to(regclass, text, jsonb, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel_realtime.visible_to(regclass, text, jsonb, jsonb) TO authenticator;
