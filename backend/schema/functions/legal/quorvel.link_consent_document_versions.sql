-- Adds the foreign keys to legal_document_versions once that table exists (the embed of a
-- member's history needs them). Safe to call more than once.
CREATE OR REPLACE FUNCTION quorvel.link_consent_document_versions() RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_table text;
BEGIN
  IF to_regclass('public.legal_document_versions') IS NULL THEN
    RETURN;
  END IF;
  FOREACH v_table IN ARRAY ARRAY['organization_legal_document_acceptances', 'member_legal_document_acceptances',
                                 'organization_legal_consent_log', 'member_legal_document_consent_log'] LOOP
    IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = v_table || '_document_version_id_fkey') THEN
      EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I FOREIGN KEY (document_version_id) '
                     'REFERENCES public.legal_document_versions (id) ON DELETE SET NULL',
                     v_table, v_table || '_document_version_id_fkey');
    END IF;
  END LOOP;
END
$$;

REVOKE ALL ON FUNCTION quorvel.link_consent_document_versions() FROM PUBLIC, anon, authenticated, service_role, authenticator;
