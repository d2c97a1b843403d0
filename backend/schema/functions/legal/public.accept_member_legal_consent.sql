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

REVOKE ALL ON FUNCTION public.accept_member_legal_consent(p_member_id uuid, p_consent_column text, p_document_version_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.accept_member_legal_consent(p_member_id uuid, p_consent_column text, p_document_version_id uuid) TO anon, authenticated, service_role;
