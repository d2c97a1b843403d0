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

REVOKE ALL ON FUNCTION public.accept_organization_legal_consent(p_organization text, p_consent_column text, p_document_version_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.accept_organization_legal_consent(p_organization text, p_consent_column text, p_document_version_id uuid) TO anon, authenticated, service_role;
