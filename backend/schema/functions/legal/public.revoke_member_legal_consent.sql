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

REVOKE ALL ON FUNCTION public.revoke_member_legal_consent(p_member_id uuid, p_consent_column text, p_document_version_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.revoke_member_legal_consent(p_member_id uuid, p_consent_column text, p_document_version_id uuid) TO anon, authenticated, service_role;
