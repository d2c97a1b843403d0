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

REVOKE ALL ON FUNCTION quorvel.legal_consent_organization(p_reference text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
