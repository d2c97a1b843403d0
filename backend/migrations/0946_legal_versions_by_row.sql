-- A consent belongs to the version row it was given to. Version numbers are shared by the two
-- languages of a document and were handed out again after a deletion, so "document and number"
-- matched a German acceptance to the English version of the same number, and an acceptance of a
-- deleted (wrong) file to its corrected successor.
--
-- From here on: an acceptance names its version row and is unique per organisation or member and
-- version row; deleting a version takes the acceptances of it along (they become tombstones, as
-- the console's dialog says); the consent logs keep pointing at the version they were written for;
-- and a number, once given to a version of a document and language, is never given again.

-- ---------------------------------------------------------------------------------------------
-- Acceptances by version row.

-- Acceptances that name no version row cannot be told apart across languages and count for none.
UPDATE public.organization_legal_document_acceptances SET sync_deleted_at = now()
WHERE document_version_id IS NULL AND sync_deleted_at IS NULL;

UPDATE public.member_legal_document_acceptances SET sync_deleted_at = now()
WHERE document_version_id IS NULL AND sync_deleted_at IS NULL;

DO $$
DECLARE
  v_table text;
  v_constraint text;
BEGIN
  FOREACH v_table IN ARRAY ARRAY['organization_legal_document_acceptances', 'member_legal_document_acceptances'] LOOP
    -- The old natural key: subject, document and number.
    FOR v_constraint IN
      SELECT c.conname FROM pg_constraint c
      WHERE c.conrelid = ('public.' || v_table)::regclass AND c.contype = 'u'
        AND EXISTS (SELECT 1 FROM pg_attribute a WHERE a.attrelid = c.conrelid AND a.attnum = ANY (c.conkey)
                      AND a.attname = 'version_number')
    LOOP
      EXECUTE format('ALTER TABLE public.%I DROP CONSTRAINT %I', v_table, v_constraint);
    END LOOP;
    -- A deleted version takes its acceptances along: the tombstone cascades to them.
    EXECUTE format('ALTER TABLE public.%I DROP CONSTRAINT IF EXISTS %I', v_table, v_table || '_document_version_id_fkey');
    EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I FOREIGN KEY (document_version_id) '
                   'REFERENCES public.legal_document_versions (id) ON DELETE CASCADE',
                   v_table, v_table || '_document_version_id_fkey');
  END LOOP;
  -- The logs keep their version: a history names what was accepted, also once it was withdrawn.
  FOREACH v_table IN ARRAY ARRAY['organization_legal_consent_log', 'member_legal_document_consent_log'] LOOP
    EXECUTE format('ALTER TABLE public.%I DROP CONSTRAINT IF EXISTS %I', v_table, v_table || '_document_version_id_fkey');
    EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I FOREIGN KEY (document_version_id) '
                   'REFERENCES public.legal_document_versions (id) ON DELETE NO ACTION',
                   v_table, v_table || '_document_version_id_fkey');
  END LOOP;
END
$$;

-- Two tombstones of one version (accepted, withdrawn, accepted, withdrawn) would break the key:
-- only the newest stays.
DELETE FROM public.organization_legal_document_acceptances a
USING public.organization_legal_document_acceptances b
WHERE a.organization_id = b.organization_id AND a.document_version_id = b.document_version_id
  AND a.id <> b.id AND (a.sync_deleted_at IS NOT NULL AND (b.sync_deleted_at IS NULL OR b.created_at > a.created_at));

DELETE FROM public.member_legal_document_acceptances a
USING public.member_legal_document_acceptances b
WHERE a.member_id = b.member_id AND a.document_version_id = b.document_version_id
  AND a.id <> b.id AND (a.sync_deleted_at IS NOT NULL AND (b.sync_deleted_at IS NULL OR b.created_at > a.created_at));

ALTER TABLE public.organization_legal_document_acceptances
  ADD CONSTRAINT organization_legal_document_acceptances_version_key UNIQUE (organization_id, document_version_id);

ALTER TABLE public.member_legal_document_acceptances
  ADD CONSTRAINT member_legal_document_acceptances_version_key UNIQUE (member_id, document_version_id);
