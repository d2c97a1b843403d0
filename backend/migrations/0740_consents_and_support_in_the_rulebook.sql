-- The legal consent calls and the support request have their rows in the rulebook; the club's
-- consent calls ask it instead of naming their key themselves.
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('procedure:accept_organization_legal_consent', 'procedure', true),
  ('procedure:revoke_organization_legal_consent', 'procedure', true),
  ('procedure:accept_member_legal_consent', 'procedure', true),
  ('procedure:revoke_member_legal_consent', 'procedure', true),
  ('procedure:send_contact_support_request', 'procedure', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('procedure:accept_organization_legal_consent', 'role', 'settings_legal_documents'),
  ('procedure:revoke_organization_legal_consent', 'role', 'settings_legal_documents'),
  ('procedure:accept_member_legal_consent', 'member', ''),
  ('procedure:revoke_member_legal_consent', 'member', ''),
  ('procedure:send_contact_support_request', 'member', '');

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
  IF NOT quorvel.may('procedure:revoke_organization_legal_consent', v_org, NULL) THEN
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
