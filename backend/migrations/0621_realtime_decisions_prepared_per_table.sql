-- The decision who of a change's subscribers may read its row, prepared once per table and kind of
-- change instead of built from the catalogue and planned at every change; and the subscribers'
-- clubs, games and member rows found by one join of the subscriber set instead of one lookup per
-- subscriber.
--
-- The guest games and the system administration of an account are asked of given member rows and
-- accounts too, so that the decision finds them for every subscriber at once; the caller's own
-- stay as they were, now through the same code.
--
-- A prepared decision belongs to the gateway's database session, which forgets its decisions at
-- every schema change announcement before it handles a later change: a changed rule, grant or
-- table holds from its commit on, as when the catalogue was read at every change.

-- Whether the account administers the system (the service role always does).
CREATE FUNCTION quorvel.is_system_administrator_of(p_uid uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT p_uid IS NOT NULL AND EXISTS (SELECT 1 FROM quorvel.system_administrators a WHERE a.user_id = p_uid)
$$;
REVOKE ALL ON FUNCTION quorvel.is_system_administrator_of(uuid) FROM PUBLIC;

CREATE OR REPLACE FUNCTION quorvel.is_system_administrator() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT auth.role() = 'service_role' OR quorvel.is_system_administrator_of(auth.uid())
$$;

-- The games the given member rows take part in as guests: an active access whose code (redeemed or
-- behind an accepted invitation) is live, active and not expired, or an invitation still to answer.
CREATE FUNCTION quorvel.guest_games_of(p_member_ids uuid[]) RETURNS TABLE (member_id uuid, game_id uuid)
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT a.member_id, a.game_id FROM public.game_guest_access a
  JOIN public.game_invite_codes c ON c.id = a.invite_code_id AND c.game_id = a.game_id
  WHERE a.member_id = ANY (p_member_ids)
    AND a.is_active AND a.revoked_at IS NULL AND a.sync_deleted_at IS NULL
    AND c.is_active AND c.sync_deleted_at IS NULL AND (c.expires_at IS NULL OR c.expires_at > now())
  UNION
  SELECT i.invited_member_id, i.game_id FROM public.game_member_invitations i
  WHERE i.invited_member_id = ANY (p_member_ids) AND i.status = 'pending'
    AND i.sync_deleted_at IS NULL AND (i.expires_at IS NULL OR i.expires_at > now())
$$;
REVOKE ALL ON FUNCTION quorvel.guest_games_of(uuid[]) FROM PUBLIC;

CREATE OR REPLACE FUNCTION quorvel.my_guest_game_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT DISTINCT g.game_id FROM quorvel.guest_games_of(ARRAY(SELECT quorvel.my_member_ids())) AS g
$$;

-- Tasks are decided for all their realtime subscribers at once too: whether a task is seen (a
-- private one by its creator, its assignee and the game's administrators only) is asked of given
-- roles and accounts, once per change for every subscriber; the caller's own through the same
-- function.

-- For each (role, account) pair in order, whether it sees the task, as the game's club member the
-- account is there (its earliest live member row) or as the service role.
CREATE FUNCTION quorvel.can_see_game_todo_of(p_roles text[], p_uids uuid[], p_game_id uuid, p_is_private boolean,
                                             p_created_by uuid, p_assigned uuid) RETURNS boolean[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH game AS (
    SELECT g.organization_id FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL
  ), subjects AS (
    SELECT s.ord, coalesce(s.role = 'service_role', false) AS service, s.uid
    FROM unnest(p_roles, p_uids) WITH ORDINALITY AS s(role, uid, ord)
  ), own AS (
    SELECT DISTINCT ON (m.auth_user_id) m.auth_user_id AS uid, m.id
    FROM game g JOIN public.members m ON m.organization_id = g.organization_id
    WHERE m.auth_user_id = ANY (p_uids) AND m.sync_deleted_at IS NULL
    ORDER BY m.auth_user_id, m.created_at
  ), admin_roles AS MATERIALIZED (
    -- The keys of a member's roles add up, so one role that grants administration is enough; the
    -- members of a club share few roles, each expanded once.
    SELECT r.id FROM public.roles r
    WHERE p_is_private AND r.sync_deleted_at IS NULL
      AND r.id IN (SELECT mr.role_id FROM public.member_roles mr
                   WHERE mr.member_id IN (SELECT o.id FROM own o) AND mr.sync_deleted_at IS NULL)
      AND quorvel.expand_permission_keys(quorvel.role_keys(r.id)) && ARRAY['admin', 'org_admin']
  ), admins AS (
    -- Administrators whose game scope, if any, takes in the game.
    SELECT DISTINCT mr.member_id FROM public.member_roles mr JOIN admin_roles a ON a.id = mr.role_id
    WHERE mr.member_id IN (SELECT o.id FROM own o) AND mr.sync_deleted_at IS NULL
      AND NOT EXISTS (SELECT 1 FROM public.member_role_game_scopes sc
                      WHERE sc.member_id = mr.member_id AND sc.scope_mode <> 'all'
                        AND NOT coalesce(p_game_id = ANY (sc.game_ids), false))
  )
  SELECT coalesce(array_agg(coalesce(
           EXISTS (SELECT 1 FROM game) AND (s.service OR o.id IS NOT NULL)
           AND (NOT p_is_private OR s.service OR o.id IN (p_created_by, p_assigned)
                OR o.id IN (SELECT a.member_id FROM admins a)),
           false) ORDER BY s.ord), '{}')
  FROM subjects s LEFT JOIN own o ON o.uid = s.uid
$$;
REVOKE ALL ON FUNCTION quorvel.can_see_game_todo_of(text[], uuid[], uuid, boolean, uuid, uuid) FROM PUBLIC;

-- The service role's account is never asked: it sees every task of a live game.
CREATE OR REPLACE FUNCTION quorvel.can_see_game_todo(p_game_id uuid, p_is_private boolean, p_created_by uuid,
                                                     p_assigned uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT (quorvel.can_see_game_todo_of(ARRAY[auth.role()],
                                       ARRAY[CASE WHEN auth.role() = 'service_role' THEN NULL ELSE auth.uid() END],
                                       p_game_id, p_is_private, p_created_by, p_assigned))[1]
$$;

-- The statement deciding one table's kind of change (p_type 'DELETE': the row as the capture kept
-- it; else the row as it is now, by its key) for every subscriber at once: $1 the row, $2 the
-- subscribers [{role, claims}], the answer a boolean per subscriber in their order. Null when the
-- rules call something of their own that cannot be applied over the subscriber set (a per-row
-- helper, the session's settings or user); the caller then decides per subscriber.
CREATE FUNCTION quorvel_realtime.decision_statement(p_table regclass, p_type text) RETURNS text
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
                          'quorvel.can_see_game_todo(uuid,boolean,uuid,uuid)'::regprocedure)
        AND (f.pronamespace <> 'pg_catalog'::regnamespace
             OR f.proname IN ('current_setting', 'set_config', 'pg_has_role', 'has_table_privilege',
                              'has_column_privilege', 'has_any_column_privilege'))) THEN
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
                       CASE WHEN v_rule ~ 'quorvel_subscriber\.sub_(uid|organization_ids|game_ids|member_ids|guest_game_ids|system_administrator)|quorvel_todo_readers'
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
         THEN 'quorvel.is_system_administrator_of(s.sub_uid)' ELSE 'false' END,
    v_decide);
END
$$;
REVOKE ALL ON FUNCTION quorvel_realtime.decision_statement(regclass, text) FROM PUBLIC;


-- Same answer as before, from the session's prepared decision of the table, prepared here on first
-- use. The prepared statement runs with this function's rights only when executed from here:
-- executed directly by the session it would run with the session's own. Its plan is made once:
-- the row is found by its key whatever the values, and planning it anew took as long as running it.
CREATE OR REPLACE FUNCTION quorvel_realtime.readers_by_scope(p_table regclass, p_type text, p_row jsonb,
                                                             p_subscribers jsonb)
RETURNS boolean[]
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, pg_temp SET plan_cache_mode = force_generic_plan
AS $$
DECLARE
  v_name text := format('quorvel_readers_%s_%s', p_table::oid, CASE WHEN p_type = 'DELETE' THEN 'gone' ELSE 'now' END);
  v_out boolean[];
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_prepared_statements s WHERE s.name = v_name) THEN
    -- Tables whose rules need the per-subscriber way are remembered as such too.
    EXECUTE format('PREPARE %I (jsonb, jsonb) AS %s', v_name,
                   coalesce(quorvel_realtime.decision_statement(p_table, p_type), 'SELECT NULL::boolean[]'));
  END IF;
  -- A utility statement takes no parameters: the values go as quoted literals.
  EXECUTE format('EXECUTE %I (%L::jsonb, %L::jsonb)', v_name, p_row, p_subscribers) INTO v_out;
  RETURN v_out;
END
$$;

-- Forgets the session's prepared decisions, for the gateway on a schema change.
CREATE FUNCTION quorvel_realtime.forget_decisions() RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, pg_temp AS $$
DECLARE
  v_name text;
BEGIN
  FOR v_name IN SELECT s.name FROM pg_prepared_statements s WHERE starts_with(s.name, 'quorvel_readers_') LOOP
    EXECUTE format('DEALLOCATE %I', v_name);
  END LOOP;
END
$$;
REVOKE ALL ON FUNCTION quorvel_realtime.forget_decisions() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel_realtime.forget_decisions() TO authenticator;
