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

REVOKE ALL ON FUNCTION quorvel.legal_consent_version(p_version_id uuid, p_key text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
