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

REVOKE ALL ON FUNCTION public.revoke_organization_legal_consent(p_organization text, p_consent_column text, p_document_version_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.revoke_organization_legal_consent(p_organization text, p_consent_column text, p_document_version_id uuid) TO anon, authenticated, service_role;
