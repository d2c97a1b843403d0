-- Removes a version; a current one hands "current" to the highest other version of its language.
-- The last version of a document and language stays. Answers the removed row (its file's place).
CREATE OR REPLACE FUNCTION public.admin_delete_legal_document_version(p_version_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_row legal_document_versions;
  v_next uuid;
BEGIN
  IF NOT quorvel.may('procedure:admin_delete_legal_document_version', NULL, NULL) THEN
    RAISE EXCEPTION 'permission denied for legal documents' USING ERRCODE = '42501';
  END IF;
  SELECT * INTO v_row FROM legal_document_versions WHERE id = p_version_id AND sync_deleted_at IS NULL;
  IF v_row.id IS NULL THEN
    RAISE EXCEPTION 'legal document version not found' USING ERRCODE = 'P0002';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('quorvel.legal_document_versions:' || v_row.document_key));
  SELECT id INTO v_next FROM legal_document_versions
  WHERE document_key = v_row.document_key AND language_code = v_row.language_code AND id <> v_row.id
    AND sync_deleted_at IS NULL
  ORDER BY version_number DESC LIMIT 1;
  IF v_next IS NULL THEN
    RAISE EXCEPTION 'the last version of a document cannot be deleted' USING ERRCODE = '23514';
  END IF;
  IF v_row.is_current THEN
    UPDATE legal_document_versions SET is_current = false WHERE id = v_row.id;
    UPDATE legal_document_versions SET is_current = true WHERE id = v_next;
  END IF;
  DELETE FROM legal_document_versions WHERE id = v_row.id;
  RETURN to_jsonb(v_row);
END
$$;

REVOKE ALL ON FUNCTION public.admin_delete_legal_document_version(p_version_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.admin_delete_legal_document_version(p_version_id uuid) TO authenticated, service_role;
