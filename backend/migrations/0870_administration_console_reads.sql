-- The administration console reads across every club, and one notion of who administers the
-- service: the system administrator (an account the operators list in
-- quorvel.system_administrators, the member "0-0" of the system organisation). Publishing legal
-- documents and releases asked a second notion (a flag in the account's app metadata) until now;
-- both now ask the one the console, the maintenance switch and the beta codes already ask.

-- The private-account pool is marked by a flag that is never empty, so that a not-equal filter on
-- it keeps every ordinary organisation (an empty value passes no comparison).
ALTER TABLE public.organizations ADD COLUMN is_private_pool boolean NOT NULL DEFAULT false;
UPDATE public.organizations SET is_private_pool = true WHERE id = '00000000-0000-0000-0000-000000000999';

-- The flag is the operators' to set: readable by the clients, never writable by them.
CREATE OR REPLACE FUNCTION quorvel.grant_organization_columns() RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_columns text;
  v_writable text;
BEGIN
  SELECT string_agg(quote_ident(column_name), ', ' ORDER BY ordinal_position) INTO v_columns
  FROM information_schema.columns
  WHERE table_schema = 'public' AND table_name = 'organizations' AND column_name <> 'password_hash';
  SELECT string_agg(quote_ident(column_name), ', ' ORDER BY ordinal_position) INTO v_writable
  FROM information_schema.columns
  WHERE table_schema = 'public' AND table_name = 'organizations'
    AND column_name NOT IN ('id', 'organization_id', 'password_hash', 'created_at', 'sync_updated_at',
                            'sync_revision', 'sync_deleted_at', 'is_private_pool');
  REVOKE SELECT, UPDATE ON public.organizations FROM anon, authenticated;
  EXECUTE format('GRANT SELECT (%s) ON public.organizations TO anon, authenticated', v_columns);
  EXECUTE format('GRANT UPDATE (%s) ON public.organizations TO authenticated', v_writable);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.grant_organization_columns() FROM PUBLIC;
SELECT quorvel.grant_organization_columns();

-- The console's reads: every row of these tables for the system administrator, beside the club
-- rules (policies add up). The organisations themselves are readable to it already.
DO $$
DECLARE
  v_table text;
BEGIN
  FOREACH v_table IN ARRAY ARRAY['members', 'games', 'units', 'game_seasons', 'game_units', 'game_logs',
                                 'game_todos', 'game_chat_messages', 'position_checkins', 'game_files',
                                 'game_log_audio'] LOOP
    EXECUTE format('CREATE POLICY %I ON public.%I FOR SELECT TO authenticated '
                   'USING ((SELECT quorvel.is_system_administrator()))',
                   v_table || '_system_admin_read', v_table);
  END LOOP;
END
$$;

-- One administrator notion for legal documents and releases: every rule that asked the old notion
-- (the legal documents, their files, the releases and their store statuses) asks the system
-- administrator instead, whatever shape earlier migrations gave those rules.
DO $$
DECLARE
  v_policy record;
  v_old constant text := 'quorvel.is_service_admin()';
  v_new constant text := '(SELECT quorvel.is_system_administrator())';
  v_clauses text;
BEGIN
  FOR v_policy IN
    SELECT schemaname, tablename, policyname, qual, with_check FROM pg_policies
    WHERE position(v_old IN coalesce(qual, '')) > 0 OR position(v_old IN coalesce(with_check, '')) > 0
  LOOP
    v_clauses := '';
    IF v_policy.qual IS NOT NULL THEN
      v_clauses := format(' USING (%s)', replace(v_policy.qual, v_old, v_new));
    END IF;
    IF v_policy.with_check IS NOT NULL THEN
      v_clauses := v_clauses || format(' WITH CHECK (%s)', replace(v_policy.with_check, v_old, v_new));
    END IF;
    EXECUTE format('ALTER POLICY %I ON %I.%I', v_policy.policyname, v_policy.schemaname, v_policy.tablename)
            || v_clauses;
  END LOOP;
END
$$;

-- The app-metadata flag grants nothing any more; callers of the old name ask the one notion.
CREATE OR REPLACE FUNCTION quorvel.is_service_admin() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT quorvel.is_system_administrator()
$$;

-- The console's cross-club reads in the rulebook.
INSERT INTO quorvel.actions (action, kind, writes) VALUES ('read:admin_console', 'read', false);
INSERT INTO quorvel.action_rights (action, holder, key) VALUES ('read:admin_console', 'system_admin', '');
