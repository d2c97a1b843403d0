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

-- One administrator notion for legal documents and releases.
DROP POLICY legal_document_versions_write ON public.legal_document_versions;
CREATE POLICY legal_document_versions_write ON public.legal_document_versions FOR ALL
  USING ((SELECT quorvel.is_system_administrator())) WITH CHECK ((SELECT quorvel.is_system_administrator()));
DROP POLICY legal_document_files_insert ON storage.objects;
CREATE POLICY legal_document_files_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'legal_documents' AND (SELECT quorvel.is_system_administrator()));
DROP POLICY legal_document_files_update ON storage.objects;
CREATE POLICY legal_document_files_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'legal_documents' AND (SELECT quorvel.is_system_administrator()))
  WITH CHECK (bucket_id = 'legal_documents' AND (SELECT quorvel.is_system_administrator()));
DROP POLICY legal_document_files_delete ON storage.objects;
CREATE POLICY legal_document_files_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'legal_documents' AND (SELECT quorvel.is_system_administrator()));
DROP POLICY app_releases_write ON public.app_releases;
CREATE POLICY app_releases_write ON public.app_releases FOR ALL
  USING ((SELECT quorvel.is_system_administrator())) WITH CHECK ((SELECT quorvel.is_system_administrator()));
DROP POLICY app_release_platform_status_write ON public.app_release_platform_status;
CREATE POLICY app_release_platform_status_write ON public.app_release_platform_status FOR ALL
  USING ((SELECT quorvel.is_system_administrator())) WITH CHECK ((SELECT quorvel.is_system_administrator()));

-- The app-metadata flag grants nothing any more; callers of the old name ask the one notion.
CREATE OR REPLACE FUNCTION quorvel.is_service_admin() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT quorvel.is_system_administrator()
$$;

-- The console's cross-club reads in the rulebook.
INSERT INTO quorvel.actions (action, kind, writes) VALUES ('read:admin_console', 'read', false);
INSERT INTO quorvel.action_rights (action, holder, key) VALUES ('read:admin_console', 'system_admin', '');
