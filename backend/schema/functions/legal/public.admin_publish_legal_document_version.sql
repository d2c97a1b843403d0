CREATE OR REPLACE FUNCTION public.admin_publish_legal_document_version(p_document_key text, p_language_code text,
                                                            p_version_number integer, p_title text,
                                                            p_file_name text, p_storage_path text,
                                                            p_file_size_bytes bigint, p_notes text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_row legal_document_versions;
BEGIN
  IF NOT quorvel.may('procedure:admin_publish_legal_document_version', NULL, NULL) THEN
    RAISE EXCEPTION 'permission denied for legal documents' USING ERRCODE = '42501';
  END IF;
  IF p_document_key IS NULL OR p_document_key NOT IN ('privacy_policy', 'dpa', 'license_agreement', 'terms', 'tom')
     OR p_language_code IS NULL OR p_language_code NOT IN ('de', 'en') THEN
    RAISE EXCEPTION 'unknown legal document' USING ERRCODE = '22023';
  END IF;
  IF char_length(coalesce(p_title, '')) > 200 OR char_length(coalesce(p_file_name, '')) > 255
     OR char_length(coalesce(p_notes, '')) > 2000 OR coalesce(p_file_size_bytes, 0) < 0 THEN
    RAISE EXCEPTION 'legal document fields out of bounds' USING ERRCODE = '22001';
  END IF;
  -- One publication of a kind at a time; a number another administrator took meanwhile is refused.
  PERFORM pg_advisory_xact_lock(hashtext('quorvel.legal_document_versions:' || p_document_key));
  IF p_version_number IS DISTINCT FROM quorvel.next_legal_document_version(p_document_key, p_language_code) THEN
    RAISE EXCEPTION 'legal document version number taken' USING ERRCODE = '40001';
  END IF;
  IF p_storage_path IS NULL OR char_length(p_storage_path) > 400
     OR p_storage_path !~ ('^' || p_document_key || '/' || p_language_code || '/v' || p_version_number
                           || '/[A-Za-z0-9_.-]+$') THEN
    RAISE EXCEPTION 'legal document storage path out of place' USING ERRCODE = '22023';
  END IF;
  UPDATE legal_document_versions SET is_current = false
  WHERE document_key = p_document_key AND language_code = p_language_code AND is_current
    AND sync_deleted_at IS NULL;
  INSERT INTO legal_document_versions (document_key, language_code, title, version_number, file_name, storage_bucket,
                                       storage_path, content_type, file_size_bytes, requires_consent, is_current,
                                       notes)
  VALUES (p_document_key, p_language_code, coalesce(p_title, ''), p_version_number, coalesce(p_file_name, ''),
          'legal_documents', p_storage_path, 'application/pdf', p_file_size_bytes, true, true, nullif(btrim(p_notes), ''))
  RETURNING * INTO v_row;
  RETURN to_jsonb(v_row);
END
$$;

REVOKE ALL ON FUNCTION public.admin_publish_legal_document_version(p_document_key text, p_language_code text, p_version_number integer, p_title text, p_file_name text, p_storage_path text, p_file_size_bytes bigint, p_notes text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.admin_publish_legal_document_version(p_document_key text, p_language_code text, p_version_number integer, p_title text, p_file_name text, p_storage_path text, p_file_size_bytes bigint, p_notes text) TO authenticated, service_role;
