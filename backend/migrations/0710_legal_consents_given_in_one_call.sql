-- Legal consents are given and withdrawn in one call each. The call takes the acting member, its
-- name and the time from the session and the server clock, whatever a client sends; an
-- organisation's consent needs "settings_legal_documents" in that organisation; a member's consent
-- is only ever the caller's own. A second acceptance of the same version changes nothing, and the
-- answer says whether anything was stored ("stored": false when it was not).
--
-- Withdrawn acceptances become tombstones (as a delete of the mirrored rows does).
--
-- The consent rows, the logs and the organisations' consent columns are written by these calls
-- alone: direct writes of clients are refused.

-- The document key of a consent column; null for any other text.
CREATE OR REPLACE FUNCTION quorvel.legal_consent_document_key(p_column text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_column
    WHEN 'privacy_policy_accepted_at' THEN 'privacy_policy'
    WHEN 'dpa_accepted_at' THEN 'dpa'
    WHEN 'license_agreement_accepted_at' THEN 'license_agreement'
    WHEN 'terms_accepted_at' THEN 'terms'
    WHEN 'tom_accepted_at' THEN 'tom'
  END
$$;

-- The live organisation behind a reference (its UUID or its text id); raises when there is none.
CREATE OR REPLACE FUNCTION quorvel.legal_consent_organization(p_reference text) RETURNS uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_id uuid;
BEGIN
  IF p_reference IS NULL OR length(p_reference) > 100 THEN
    RAISE EXCEPTION 'organization_not_found' USING ERRCODE = 'P0002';
  END IF;
  IF p_reference ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' THEN
    SELECT id INTO v_id FROM public.organizations WHERE id = p_reference::uuid AND sync_deleted_at IS NULL;
  END IF;
  IF v_id IS NULL THEN
    SELECT id INTO v_id FROM public.organizations WHERE organization_id = p_reference AND sync_deleted_at IS NULL
    ORDER BY created_at LIMIT 1;
  END IF;
  IF v_id IS NULL THEN
    RAISE EXCEPTION 'organization_not_found' USING ERRCODE = 'P0002';
  END IF;
  RETURN v_id;
END
$$;

-- The stored version a consent is given to; null for none; raises for a version of another kind.
CREATE OR REPLACE FUNCTION quorvel.legal_consent_version(p_version_id uuid, p_key text)
RETURNS public.legal_document_versions
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_version public.legal_document_versions%ROWTYPE;
BEGIN
  IF p_version_id IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT * INTO v_version FROM public.legal_document_versions
  WHERE id = p_version_id AND document_key = p_key AND sync_deleted_at IS NULL;
  IF v_version.id IS NULL THEN
    RAISE EXCEPTION 'unknown_document_version' USING ERRCODE = '22023';
  END IF;
  RETURN v_version;
END
$$;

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
  IF NOT quorvel.has_permission(v_org, 'settings_legal_documents') THEN
    RAISE EXCEPTION 'Legal consents of this organisation need settings_legal_documents' USING ERRCODE = '42501';
  END IF;
  v_version := quorvel.legal_consent_version(p_document_version_id, v_key);
  v_needs_row := v_version.id IS NOT NULL AND v_version.requires_consent;
  -- The column name comes from the fixed list above.
  EXECUTE format('SELECT %I FROM public.organizations WHERE id = $1 FOR UPDATE', p_consent_column)
    INTO v_column_time USING v_org;
  IF v_needs_row THEN
    SELECT accepted_at INTO v_row_time FROM public.organization_legal_document_acceptances
    WHERE organization_id = v_org AND document_key = v_key AND version_number = v_version.version_number
      AND sync_deleted_at IS NULL;
  END IF;
  IF v_column_time IS NOT NULL AND (NOT v_needs_row OR v_row_time IS NOT NULL) THEN
    RETURN jsonb_build_object('stored', false, 'accepted_at', coalesce(v_row_time, v_column_time));
  END IF;
  IF v_needs_row AND v_row_time IS NULL THEN
    -- The acting member and its name are set from the session by consent_acting_member.
    INSERT INTO public.organization_legal_document_acceptances (organization_id, document_version_id, document_key,
                                                                version_number, accepted_at)
    VALUES (v_org, v_version.id, v_key, v_version.version_number, v_now)
    ON CONFLICT (organization_id, document_key, version_number)
    DO UPDATE SET accepted_at = EXCLUDED.accepted_at, document_version_id = EXCLUDED.document_version_id,
                  sync_deleted_at = NULL;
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
  IF NOT quorvel.has_permission(v_org, 'settings_legal_documents') THEN
    RAISE EXCEPTION 'Legal consents of this organisation need settings_legal_documents' USING ERRCODE = '42501';
  END IF;
  v_version := quorvel.legal_consent_version(p_document_version_id, v_key);
  EXECUTE format('SELECT %I FROM public.organizations WHERE id = $1 FOR UPDATE', p_consent_column)
    INTO v_column_time USING v_org;
  IF v_version.id IS NOT NULL THEN
    UPDATE public.organization_legal_document_acceptances SET sync_deleted_at = now()
    WHERE organization_id = v_org AND document_key = v_key AND version_number = v_version.version_number
      AND sync_deleted_at IS NULL;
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
  WHERE member_id = p_member_id AND document_key = v_key AND version_number = v_version.version_number
    AND sync_deleted_at IS NULL;
  IF v_row_time IS NOT NULL THEN
    RETURN jsonb_build_object('stored', false, 'accepted_at', v_row_time);
  END IF;
  INSERT INTO public.member_legal_document_acceptances (member_id, document_version_id, document_key, version_number,
                                                        accepted_at)
  VALUES (p_member_id, v_version.id, v_key, v_version.version_number, v_now)
  ON CONFLICT (member_id, document_key, version_number)
  DO UPDATE SET accepted_at = EXCLUDED.accepted_at, document_version_id = EXCLUDED.document_version_id,
                sync_deleted_at = NULL;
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
    WHERE member_id = p_member_id AND document_key = v_key AND version_number = v_version.version_number
      AND sync_deleted_at IS NULL;
    GET DIAGNOSTICS v_removed = ROW_COUNT;
  END IF;
  INSERT INTO public.member_legal_document_consent_log (member_id, document_version_id, document_key, action)
  VALUES (p_member_id, v_version.id, v_key, 'revoked');
  RETURN jsonb_build_object('stored', v_removed > 0);
END
$$;

REVOKE EXECUTE ON FUNCTION quorvel.legal_consent_document_key(text), quorvel.legal_consent_organization(text),
  quorvel.legal_consent_version(uuid, text) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION public.accept_organization_legal_consent(text, text, uuid),
  public.revoke_organization_legal_consent(text, text, uuid), public.accept_member_legal_consent(uuid, text, uuid),
  public.revoke_member_legal_consent(uuid, text, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.accept_organization_legal_consent(text, text, uuid),
  public.revoke_organization_legal_consent(text, text, uuid), public.accept_member_legal_consent(uuid, text, uuid),
  public.revoke_member_legal_consent(uuid, text, uuid) TO authenticated, service_role;

-- Clients read the consent rows and logs; they write them only through the calls above.
DROP POLICY IF EXISTS org_acceptances_write ON public.organization_legal_document_acceptances;
DROP POLICY IF EXISTS org_consent_log_insert ON public.organization_legal_consent_log;
DROP POLICY IF EXISTS member_acceptances_own ON public.member_legal_document_acceptances;
DROP POLICY IF EXISTS member_consent_log_insert ON public.member_legal_document_consent_log;
REVOKE INSERT, UPDATE, DELETE ON public.organization_legal_document_acceptances,
  public.member_legal_document_acceptances, public.organization_legal_consent_log,
  public.member_legal_document_consent_log FROM authenticated, anon;

-- The consent columns of an organisation change only through the calls above (or the service):
-- a club's data form cannot set or clear a consent.
CREATE OR REPLACE FUNCTION quorvel.organization_consent_columns_guard() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF current_user IN ('authenticated', 'anon')
     AND (NEW.privacy_policy_accepted_at IS DISTINCT FROM OLD.privacy_policy_accepted_at
          OR NEW.license_agreement_accepted_at IS DISTINCT FROM OLD.license_agreement_accepted_at
          OR NEW.dpa_accepted_at IS DISTINCT FROM OLD.dpa_accepted_at
          OR NEW.terms_accepted_at IS DISTINCT FROM OLD.terms_accepted_at
          OR NEW.tom_accepted_at IS DISTINCT FROM OLD.tom_accepted_at) THEN
    RAISE EXCEPTION 'Legal consents are given through accept_organization_legal_consent' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER organization_consent_columns_guard BEFORE UPDATE ON public.organizations
  FOR EACH ROW EXECUTE FUNCTION quorvel.organization_consent_columns_guard();
