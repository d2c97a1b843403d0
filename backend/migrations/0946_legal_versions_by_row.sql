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

DROP TRIGGER tombstone_reuse ON public.organization_legal_document_acceptances;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.organization_legal_document_acceptances
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('organization_id', 'document_version_id');
DROP TRIGGER tombstone_reuse ON public.member_legal_document_acceptances;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.member_legal_document_acceptances
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('member_id', 'document_version_id');

-- A deleted version stays a tombstone with its number; a new one never takes its place or id.
DROP TRIGGER tombstone_reuse ON public.legal_document_versions;

-- ---------------------------------------------------------------------------------------------
-- Numbers are never reused: the deleted versions count as well.
CREATE OR REPLACE FUNCTION quorvel.next_legal_document_version(p_document_key text, p_language text) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH given AS (SELECT language_code, version_number FROM legal_document_versions
                 WHERE document_key = p_document_key),
       top AS (SELECT max(version_number) AS highest FROM given)
  SELECT CASE WHEN top.highest IS NULL THEN 1
              WHEN EXISTS (SELECT 1 FROM given WHERE language_code = p_language AND version_number = top.highest)
                THEN top.highest + 1
              ELSE top.highest END
  FROM top
$$;
REVOKE EXECUTE ON FUNCTION quorvel.next_legal_document_version(text, text) FROM PUBLIC, anon, authenticated;

-- ---------------------------------------------------------------------------------------------
-- The consent calls find the acceptance of the version row.

CREATE OR REPLACE FUNCTION public.accept_organization_legal_consent(p_organization text, p_consent_column text,
                                                                    p_document_version_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := quorvel.legal_consent_document_key(p_consent_column);
  v_org uuid;
  v_version public.legal_document_versions%ROWTYPE;
  v_needs_row boolean;
  v_column_time timestamptz;
  v_row_time timestamptz;
  v_now timestamptz := now();
BEGIN
  IF v_key IS NULL THEN
    RAISE EXCEPTION 'invalid_consent_column' USING ERRCODE = '22023';
  END IF;
  v_org := quorvel.legal_consent_organization(p_organization);
  IF NOT quorvel.may('procedure:accept_organization_legal_consent', v_org, NULL) THEN
    RAISE EXCEPTION 'Legal consents of this organisation need settings_legal_documents' USING ERRCODE = '42501';
  END IF;
  v_version := quorvel.legal_consent_version(p_document_version_id, v_key);
  v_needs_row := v_version.id IS NOT NULL AND v_version.requires_consent;
  -- The column name comes from the fixed list above.
  EXECUTE format('SELECT %I FROM public.organizations WHERE id = $1 FOR UPDATE', p_consent_column)
    INTO v_column_time USING v_org;
  IF v_needs_row THEN
    SELECT accepted_at INTO v_row_time FROM public.organization_legal_document_acceptances
    WHERE organization_id = v_org AND document_version_id = v_version.id AND sync_deleted_at IS NULL;
  END IF;
  IF v_column_time IS NOT NULL AND (NOT v_needs_row OR v_row_time IS NOT NULL) THEN
    RETURN jsonb_build_object('stored', false, 'accepted_at', coalesce(v_row_time, v_column_time));
  END IF;
  IF v_needs_row AND v_row_time IS NULL THEN
    -- The acting member and its name are set from the session by consent_acting_member.
    INSERT INTO public.organization_legal_document_acceptances (organization_id, document_version_id, document_key,
                                                                version_number, accepted_at)
    VALUES (v_org, v_version.id, v_key, v_version.version_number, v_now)
    ON CONFLICT (organization_id, document_version_id)
    DO UPDATE SET accepted_at = EXCLUDED.accepted_at, sync_deleted_at = NULL;
    v_row_time := v_now;
  END IF;
  EXECUTE format('UPDATE public.organizations SET %I = $2 WHERE id = $1', p_consent_column)
    USING v_org, coalesce(v_column_time, v_now);
  INSERT INTO public.organization_legal_consent_log (organization_id, consent_type, action, document_version_id)
  VALUES (v_org, v_key, 'accepted', v_version.id);
  RETURN jsonb_build_object('stored', true, 'accepted_at', coalesce(v_row_time, v_column_time, v_now));
END
$$;

CREATE OR REPLACE FUNCTION public.revoke_organization_legal_consent(p_organization text, p_consent_column text,
                                                                    p_document_version_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := quorvel.legal_consent_document_key(p_consent_column);
  v_org uuid;
  v_version public.legal_document_versions%ROWTYPE;
  v_column_time timestamptz;
  v_removed integer := 0;
BEGIN
  IF v_key IS NULL THEN
    RAISE EXCEPTION 'invalid_consent_column' USING ERRCODE = '22023';
  END IF;
  v_org := quorvel.legal_consent_organization(p_organization);
  IF NOT quorvel.may('procedure:revoke_organization_legal_consent', v_org, NULL) THEN
    RAISE EXCEPTION 'Legal consents of this organisation need settings_legal_documents' USING ERRCODE = '42501';
  END IF;
  v_version := quorvel.legal_consent_version(p_document_version_id, v_key);
  EXECUTE format('SELECT %I FROM public.organizations WHERE id = $1 FOR UPDATE', p_consent_column)
    INTO v_column_time USING v_org;
  IF v_version.id IS NOT NULL THEN
    UPDATE public.organization_legal_document_acceptances SET sync_deleted_at = now()
    WHERE organization_id = v_org AND document_version_id = v_version.id AND sync_deleted_at IS NULL;
    GET DIAGNOSTICS v_removed = ROW_COUNT;
  END IF;
  IF v_column_time IS NULL AND v_removed = 0 THEN
    RETURN jsonb_build_object('stored', false);
  END IF;
  EXECUTE format('UPDATE public.organizations SET %I = NULL WHERE id = $1', p_consent_column) USING v_org;
  INSERT INTO public.organization_legal_consent_log (organization_id, consent_type, action, document_version_id)
  VALUES (v_org, v_key, 'revoked', v_version.id);
  RETURN jsonb_build_object('stored', true);
END
$$;

CREATE OR REPLACE FUNCTION public.accept_member_legal_consent(p_member_id uuid, p_consent_column text,
                                                              p_document_version_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := quorvel.legal_consent_document_key(p_consent_column);
  v_version public.legal_document_versions%ROWTYPE;
  v_row_time timestamptz;
  v_now timestamptz := now();
BEGIN
  IF v_key IS NULL THEN
    RAISE EXCEPTION 'invalid_consent_column' USING ERRCODE = '22023';
  END IF;
  IF p_member_id IS NULL OR auth.uid() IS NULL OR NOT quorvel.is_own_member(p_member_id) THEN
    RAISE EXCEPTION 'A member consents only for itself' USING ERRCODE = '42501';
  END IF;
  v_version := quorvel.legal_consent_version(p_document_version_id, v_key);
  IF v_version.id IS NULL THEN
    -- A member's consent belongs to a version: without one there is nothing to store.
    RETURN jsonb_build_object('stored', false, 'reason', 'no_current_version');
  END IF;
  SELECT accepted_at INTO v_row_time FROM public.member_legal_document_acceptances
  WHERE member_id = p_member_id AND document_version_id = v_version.id AND sync_deleted_at IS NULL;
  IF v_row_time IS NOT NULL THEN
    RETURN jsonb_build_object('stored', false, 'accepted_at', v_row_time);
  END IF;
  INSERT INTO public.member_legal_document_acceptances (member_id, document_version_id, document_key, version_number,
                                                        accepted_at)
  VALUES (p_member_id, v_version.id, v_key, v_version.version_number, v_now)
  ON CONFLICT (member_id, document_version_id)
  DO UPDATE SET accepted_at = EXCLUDED.accepted_at, sync_deleted_at = NULL;
  INSERT INTO public.member_legal_document_consent_log (member_id, document_version_id, document_key, action)
  VALUES (p_member_id, v_version.id, v_key, 'accepted');
  RETURN jsonb_build_object('stored', true, 'accepted_at', v_now);
END
$$;

CREATE OR REPLACE FUNCTION public.revoke_member_legal_consent(p_member_id uuid, p_consent_column text,
                                                              p_document_version_id uuid DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_key text := quorvel.legal_consent_document_key(p_consent_column);
  v_version public.legal_document_versions%ROWTYPE;
  v_removed integer := 0;
BEGIN
  IF v_key IS NULL THEN
    RAISE EXCEPTION 'invalid_consent_column' USING ERRCODE = '22023';
  END IF;
  IF p_member_id IS NULL OR auth.uid() IS NULL OR NOT quorvel.is_own_member(p_member_id) THEN
    RAISE EXCEPTION 'A member revokes only its own consent' USING ERRCODE = '42501';
  END IF;
  v_version := quorvel.legal_consent_version(p_document_version_id, v_key);
  IF v_version.id IS NOT NULL THEN
    UPDATE public.member_legal_document_acceptances SET sync_deleted_at = now()
    WHERE member_id = p_member_id AND document_version_id = v_version.id AND sync_deleted_at IS NULL;
    GET DIAGNOSTICS v_removed = ROW_COUNT;
  END IF;
  INSERT INTO public.member_legal_document_consent_log (member_id, document_version_id, document_key, action)
  VALUES (p_member_id, v_version.id, v_key, 'revoked');
  RETURN jsonb_build_object('stored', v_removed > 0);
END
$$;
