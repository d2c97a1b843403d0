-- As before, and "column IN (SELECT quorvel.my_game_ids_reading('action'))" is decided over the
-- subscribers' reading scopes of the action: the one game the row names, if the subscriber reads
-- the action there. Only for a column that is never null (where the two forms cannot differ) and
-- an action written as a constant; any other use of the set leaves the table to the per-subscriber
-- way.
-- "column IN (SELECT quorvel.my_game_ids_for('action'))" is decided the same way: the game the row
-- names, if the subscriber's reading scope of the action holds it (tombstoned games only where
-- every member holds the action, as the set has it) or one of its live member rows has a guest
-- key of the action there. A null column gives false where the set gives null, so only in rules
-- that use no NOT, CASE, COALESCE, NULLIF or IS, where the two answers cannot differ; a column of
-- another table the rule reads leaves the table to the per-subscriber way.
CREATE OR REPLACE FUNCTION quorvel_realtime.decision_statement(p_table regclass, p_type text) RETURNS text
LANGUAGE plpgsql STABLE SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v_rls boolean;
  v_name text;
  v_source text;
  v_role text;
  v_rule text;
  v_decide text := '';
  v_rules_text text := '';
  v_todo_call text;
  v_reading_pattern constant text :=
    '(^|[( ])([a-z_][a-z0-9_]*) IN \( SELECT quorvel\.my_game_ids_reading\((''[a-z_:]+''::text)\) AS my_game_ids_reading\)';
  v_reading text[];
  v_reading_pairs text[] := '{}';
  v_reading_sources text[] := '{}';
  v_doing_pattern constant text :=
    '(^|[( ])((?:[a-z_][a-z0-9_]*\.)?[a-z_][a-z0-9_]*) IN \( SELECT quorvel\.my_game_ids_for\((''[a-z_:]+''::text)\) AS my_game_ids_for\)';
  v_doing text[];
  v_doing_actions text[] := '{}';
  v_doing_sources text[] := '{}';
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
                          'quorvel.my_member_ids()'::regprocedure, 'quorvel.my_guest_game_ids()'::regprocedure,
                          'quorvel.is_system_administrator()'::regprocedure,
                          'quorvel.can_see_game_todo(uuid,boolean,uuid,uuid)'::regprocedure,
                          'quorvel.my_game_ids_reading(text)'::regprocedure,
                          'quorvel.my_game_ids_for(text)'::regprocedure)
        AND (f.pronamespace <> 'pg_catalog'::regnamespace
             OR f.proname IN ('current_setting', 'set_config', 'pg_has_role', 'has_table_privilege',
                              'has_column_privilege', 'has_any_column_privilege'))) THEN
    RETURN NULL;
  END IF;
  IF v_rls AND EXISTS (
      SELECT 1 FROM pg_policy p
      WHERE p.polrelid = p_table AND p.polcmd IN ('r', '*')
        AND pg_get_expr(p.polqual, p.polrelid) LIKE '%my_game_ids_for%'
        AND (pg_get_expr(p.polqual, p.polrelid) ~* '\m(not|case|coalesce|nullif|is)\M'
             -- A column of a table the rule reads (the chat's messages of a read mark) would
             -- be tried against each of that table's rows for every subscriber.
             OR pg_get_expr(p.polqual, p.polrelid) ~ '\.[a-z_][a-z0-9_]* IN \( SELECT quorvel\.my_game_ids_for\(')) THEN
    RETURN NULL;
  END IF;

  IF v_rls AND p_type = 'DELETE' THEN
    v_source := format('SELECT * FROM jsonb_populate_record(NULL::%s, $1)', p_table);
  ELSIF v_rls THEN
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

  FOREACH v_role IN ARRAY ARRAY['anon', 'authenticated', 'service_role'] LOOP
    IF NOT v_rls THEN
      v_rule := 'true';
    ELSE
      -- Permissive rules joined by OR, restrictive ones by AND, as row-level security combines
      -- them; without a permissive rule nothing is readable. Whether a rule is the role's, and
      -- whether the role passes all rules, is asked at every change: role changes are no schema
      -- changes.
      SELECT coalesce('(' || string_agg(a.applies || ' AND (' || a.qual || ')', ' OR ')
                               FILTER (WHERE a.permissive) || ')'
                      || coalesce(' AND ' || string_agg('(NOT ' || a.applies || ' OR (' || a.qual || '))', ' AND ')
                                               FILTER (WHERE NOT a.permissive), ''),
                      'false')
        INTO v_rule
        FROM (SELECT p.polpermissive AS permissive, pg_get_expr(p.polqual, p.polrelid) AS qual,
                     CASE WHEN 0 = ANY (p.polroles) THEN 'true'
                          ELSE format('(SELECT bool_or(pg_catalog.pg_has_role(%L, g.oid, ''USAGE'')) '
                                      'FROM pg_catalog.unnest(%L::pg_catalog.oid[]) AS g(oid))',
                                      v_role, p.polroles) END AS applies
              FROM pg_policy p
              WHERE p.polrelid = p_table AND p.polcmd IN ('r', '*') AND p.polqual IS NOT NULL) a;
      -- The session's user and role would be the deciding function's owner, not the subscriber's.
      IF v_rule ~* '\m(current_user|session_user|current_role)\M' THEN
        RETURN NULL;
      END IF;
      v_rules_text := v_rules_text || v_rule;
      -- A task's visibility is decided for every subscriber at once, by the statement's readers of
      -- the row; a second call with other arguments is left to the per-subscriber way.
      v_todo_call := coalesce(v_todo_call, substring(v_rule FROM 'quorvel\.can_see_game_todo\([^()]*\)'));
      IF v_todo_call IS NOT NULL THEN
        v_rule := replace(v_rule, v_todo_call, '(SELECT r.sees[quorvel_subscriber.ord::int] FROM quorvel_todo_readers r)');
        IF v_rule LIKE '%can_see_game_todo%' THEN
          RETURN NULL;
        END IF;
      END IF;
      -- The games the subscriber reads an action in, asked of the row's game only.
      FOR v_reading IN SELECT regexp_matches(v_rule, v_reading_pattern, 'g') LOOP
        IF NOT EXISTS (SELECT 1 FROM pg_attribute a
                       WHERE a.attrelid = p_table AND a.attname = v_reading[2] AND a.attnotnull
                         AND NOT a.attisdropped) THEN
          RETURN NULL;
        END IF;
        -- Each pair once: the subscribers' scopes of the action, against the game the row names.
        IF NOT format('%I %s', v_reading[2], v_reading[3]) = ANY (v_reading_pairs) THEN
          v_reading_pairs := v_reading_pairs || format('%I %s', v_reading[2], v_reading[3]);
          v_reading_sources := v_reading_sources || format(
            'SELECT s.ord, %2$s AS action, %1$L::text AS col FROM quorvel_row AS q '
            'JOIN public.games g ON g.id = q.%1$I '
            'JOIN quorvel.reading_scopes_of(%2$s, ARRAY(SELECT DISTINCT s.sub_uid FROM subjects s '
            'WHERE s.sub_uid IS NOT NULL)) AS x '
            'ON x.organization_id = g.organization_id AND (x.all_games OR g.id = ANY (x.game_ids)) '
            'JOIN subjects s ON s.sub_uid = x.uid', v_reading[2], v_reading[3]);
        END IF;
      END LOOP;
      v_rule := regexp_replace(v_rule, v_reading_pattern,
                  '\1(quorvel_subscriber.ord IN (SELECT quorvel_reading.ord FROM quorvel_reading '
                  'WHERE quorvel_reading.action = \3 AND quorvel_reading.col = ''\2''))', 'g');
      IF v_rule LIKE '%my_game_ids_reading%' THEN
        RETURN NULL;
      END IF;
      -- The games the subscriber may do an action in, asked of the one game x names.
      FOR v_doing IN SELECT regexp_matches(v_rule, v_doing_pattern, 'g') LOOP
        IF NOT v_doing[3] = ANY (v_doing_actions) THEN
          v_doing_actions := v_doing_actions || v_doing[3];
          v_doing_sources := v_doing_sources || format(
            'SELECT s.ord, %1$s AS action, x.organization_id, x.all_games, x.game_ids, '
            'quorvel.action_held_by(%1$s, ''member'') AS every '
            'FROM quorvel.reading_scopes_of(%1$s, ARRAY(SELECT DISTINCT s.sub_uid FROM subjects s '
            'WHERE s.sub_uid IS NOT NULL)) AS x '
            'JOIN subjects s ON s.sub_uid = x.uid', v_doing[3]);
        END IF;
      END LOOP;
      v_rule := regexp_replace(v_rule, v_doing_pattern,
                  '\1(EXISTS (SELECT 1 FROM (SELECT \2) AS quorvel_for(game_id) WHERE EXISTS ('
                  'SELECT 1 FROM public.games quorvel_g JOIN quorvel_doing ON '
                  'quorvel_doing.organization_id = quorvel_g.organization_id '
                  'WHERE quorvel_g.id = quorvel_for.game_id AND quorvel_doing.ord = quorvel_subscriber.ord '
                  'AND quorvel_doing.action = \3 AND (quorvel_doing.all_games OR quorvel_g.id = ANY (quorvel_doing.game_ids)) '
                  'AND (quorvel_doing.every OR quorvel_g.sync_deleted_at IS NULL)) '
                  'OR EXISTS (SELECT 1 FROM quorvel.guest_game_keys quorvel_k '
                  'JOIN public.members quorvel_m ON quorvel_m.id = quorvel_k.member_id '
                  'WHERE quorvel_k.game_id = quorvel_for.game_id AND quorvel_m.auth_user_id = quorvel_subscriber.sub_uid '
                  'AND quorvel_m.sync_deleted_at IS NULL '
                  'AND quorvel_k.key = ANY ((SELECT quorvel.action_guest_keys(\3))::text[]))))', 'g');
      IF v_rule LIKE '%my_game_ids_for%' THEN
        RETURN NULL;
      END IF;
      -- "x IN (SELECT set())" is a test against the subscriber's array; any other use of a set
      -- reads the array as rows.
      v_rule := regexp_replace(v_rule,
                  'IN \( SELECT quorvel\.my_(organization|game|member|guest_game)_ids\(\) AS my_\1_ids\)',
                  '= ANY (quorvel_subscriber.sub_\1_ids)', 'g');
      v_rule := replace(replace(replace(replace(replace(replace(replace(v_rule,
                  'auth.uid()', 'quorvel_subscriber.sub_uid'),
                  'auth.role()', 'quorvel_subscriber.sub_role'),
                  'quorvel.my_organization_ids()', 'unnest(quorvel_subscriber.sub_organization_ids)'),
                  'quorvel.my_game_ids()', 'unnest(quorvel_subscriber.sub_game_ids)'),
                  'quorvel.my_member_ids()', 'unnest(quorvel_subscriber.sub_member_ids)'),
                  'quorvel.my_guest_game_ids()', 'unnest(quorvel_subscriber.sub_guest_game_ids)'),
                  'quorvel.is_system_administrator()',
                  '(quorvel_subscriber.sub_role = ''service_role'' OR quorvel_subscriber.sub_system_administrator)');
      -- A subject that is no account id fails a rule that reads the account, as auth.uid() would.
      v_rule := format('(SELECT r.rolbypassrls FROM pg_catalog.pg_roles r WHERE r.rolname = %L) '
                       'OR %s EXISTS (SELECT 1 FROM quorvel_row AS %s WHERE (%s))',
                       v_role,
                       CASE WHEN v_rule ~ 'quorvel_subscriber\.sub_(uid|organization_ids|game_ids|member_ids|guest_game_ids|system_administrator)|quorvel_todo_readers|quorvel_reading|quorvel_doing'
                            THEN 'NOT quorvel_subscriber.sub_bad AND' ELSE '' END,
                       v_name, v_rule);
    END IF;
    -- Grants are asked at every change: they are no part of the rules.
    v_decide := v_decide || format(' WHEN %L THEN has_any_column_privilege(%L, %s::oid, ''SELECT'') AND (%s)',
                                   v_role, v_role, p_table::oid, v_rule);
  END LOOP;

  -- The subscribers' member rows in one join; their clubs' games once per distinct set of clubs,
  -- which the members of one club share. A set no rule uses is not computed.
  RETURN format($q$
    WITH quorvel_row AS MATERIALIZED (%s), claims AS MATERIALIZED (
      SELECT e.ord, e.value ->> 'role' AS sub_role, e.value -> 'claims' ->> 'sub' AS sub,
             (e.value -> 'claims' ->> 'sub') ~* '^\{?[0-9a-f]{8}-?([0-9a-f]{4}-?){3}[0-9a-f]{12}\}?$' AS valid
      FROM jsonb_array_elements($2) WITH ORDINALITY AS e(value, ord)
    ), subjects AS MATERIALIZED (
      SELECT c.ord, c.sub_role, CASE WHEN c.valid THEN c.sub::uuid END AS sub_uid,
             coalesce(c.sub <> '' AND NOT c.valid, false) AS sub_bad
      FROM claims c
    ), quorvel_todo_readers AS MATERIALIZED (
      %s
    ), quorvel_reading AS MATERIALIZED (
      %s
    ), quorvel_doing AS MATERIALIZED (
      %s
    ), memberships AS MATERIALIZED (
      SELECT s.ord, m.id, m.organization_id, m.sync_deleted_at IS NULL AS live
      FROM subjects s JOIN public.members m ON m.auth_user_id = s.sub_uid
      WHERE %s
    ), per_subject AS MATERIALIZED (
      SELECT ms.ord, array_agg(ms.id) AS member_ids,
             array_agg(DISTINCT ms.organization_id) FILTER (WHERE ms.live) AS organization_ids
      FROM memberships ms GROUP BY ms.ord
    ), guest_games AS MATERIALIZED (
      %s
    ), club_games AS MATERIALIZED (
      SELECT c.ids, %s AS game_ids
      FROM (SELECT DISTINCT p.organization_ids AS ids FROM per_subject p WHERE p.organization_ids IS NOT NULL) c
    ), quorvel_subscriber AS MATERIALIZED (
      SELECT s.ord, s.sub_role, s.sub_uid, s.sub_bad,
             coalesce(p.organization_ids, '{}') AS sub_organization_ids,
             coalesce(g.game_ids, '{}') AS sub_game_ids,
             coalesce(p.member_ids, '{}') AS sub_member_ids,
             coalesce(gg.game_ids, '{}') AS sub_guest_game_ids,
             %s AS sub_system_administrator
      FROM subjects s
      LEFT JOIN per_subject p ON p.ord = s.ord
      LEFT JOIN club_games g ON g.ids = p.organization_ids
      LEFT JOIN guest_games gg ON gg.ord = s.ord
    )
    SELECT coalesce(array_agg(coalesce(CASE quorvel_subscriber.sub_role %s ELSE false END, false)
                              ORDER BY quorvel_subscriber.ord), '{}')
    FROM quorvel_subscriber$q$,
    coalesce(v_source, format('SELECT * FROM %s WHERE false', p_table)),
    CASE WHEN v_todo_call IS NOT NULL
         THEN format('SELECT quorvel.can_see_game_todo_of(ARRAY(SELECT s.sub_role FROM subjects s ORDER BY s.ord), '
                     'ARRAY(SELECT s.sub_uid FROM subjects s ORDER BY s.ord), %s) AS sees FROM quorvel_row AS %s',
                     substring(v_todo_call FROM '^quorvel\.can_see_game_todo\((.*)\)$'), v_name)
         ELSE 'SELECT NULL::boolean[] AS sees WHERE false' END,
    -- The subscribers that read the row's game, per action and column the rules name.
    coalesce(nullif(array_to_string(v_reading_sources, ' UNION ALL '), ''),
             'SELECT NULL::bigint AS ord, NULL::text AS action, NULL::text AS col WHERE false'),
    -- The subscribers' scopes of each action the rules ask "my_game_ids_for" of.
    coalesce(nullif(array_to_string(v_doing_sources, ' UNION ALL '), ''),
             'SELECT NULL::bigint AS ord, NULL::text AS action, NULL::uuid AS organization_id, '
             'NULL::boolean AS all_games, NULL::uuid[] AS game_ids, NULL::boolean AS every WHERE false'),
    CASE WHEN v_rules_text ~ 'quorvel\.my_(organization|game|member|guest_game)_ids\(\)' THEN 'true' ELSE 'false' END,
    CASE WHEN v_rules_text LIKE '%quorvel.my_guest_game_ids()%'
         THEN 'SELECT ms.ord, array_agg(DISTINCT g.game_id) AS game_ids FROM memberships ms '
              'JOIN quorvel.guest_games_of(ARRAY(SELECT m.id FROM memberships m)) AS g ON g.member_id = ms.id '
              'GROUP BY ms.ord'
         ELSE 'SELECT NULL::bigint AS ord, NULL::uuid[] AS game_ids WHERE false' END,
    CASE WHEN v_rules_text LIKE '%quorvel.my_game_ids()%'
         THEN 'ARRAY(SELECT g.id FROM public.games g WHERE g.organization_id = ANY (c.ids))'
         ELSE '''{}''::uuid[]' END,
    CASE WHEN v_rules_text LIKE '%quorvel.is_system_administrator()%'
         THEN 'coalesce(s.sub_uid IN (SELECT quorvel.system_administrators_among(ARRAY(SELECT x.sub_uid FROM subjects x))), '
              'false)'
         ELSE 'false' END,
    v_decide);
END
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.decision_statement(p_table regclass, p_type text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
