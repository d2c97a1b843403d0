-- The current versions that need a consent in the registration's language, accepted for the new
-- club or the new private member, with a log entry each.
CREATE OR REPLACE FUNCTION quorvel.registration_store_consents(p_body jsonb, p_organization uuid, p_member uuid)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_language text := CASE WHEN lower(coalesce(p_body ->> 'languageCode', '')) = 'en' THEN 'en' ELSE 'de' END;
  v_version public.legal_document_versions%ROWTYPE;
  v_flag text;
BEGIN
  FOR v_version IN
    SELECT * FROM public.legal_document_versions
    WHERE language_code = v_language AND is_current AND requires_consent AND sync_deleted_at IS NULL
    ORDER BY document_key
  LOOP
    v_flag := CASE v_version.document_key
      WHEN 'privacy_policy' THEN 'acceptedPrivacyPolicy'
      WHEN 'license_agreement' THEN 'acceptedLicenseAgreement'
      WHEN 'dpa' THEN 'acceptedDpa'
      WHEN 'terms' THEN 'acceptedTerms'
      WHEN 'tom' THEN 'acceptedTom'
    END;
    CONTINUE WHEN v_flag IS NULL OR jsonb_typeof(p_body -> v_flag) IS DISTINCT FROM 'boolean'
                  OR NOT (p_body ->> v_flag)::boolean;
    IF p_member IS NOT NULL THEN
      INSERT INTO public.member_legal_document_acceptances (member_id, document_version_id, document_key,
                                                            version_number, accepted_at)
      VALUES (p_member, v_version.id, v_version.document_key, v_version.version_number, now())
      ON CONFLICT (member_id, document_version_id) DO NOTHING;
      INSERT INTO public.member_legal_document_consent_log (member_id, document_version_id, document_key, action)
      VALUES (p_member, v_version.id, v_version.document_key, 'accepted');
    ELSE
      INSERT INTO public.organization_legal_document_acceptances (organization_id, document_version_id,
                                                                  document_key, version_number, accepted_at)
      VALUES (p_organization, v_version.id, v_version.document_key, v_version.version_number, now())
      ON CONFLICT (organization_id, document_version_id) DO NOTHING;
      INSERT INTO public.organization_legal_consent_log (organization_id, consent_type, action, document_version_id)
      VALUES (p_organization, v_version.document_key, 'accepted', v_version.id);
    END IF;
  END LOOP;
END
$$;

REVOKE ALL ON FUNCTION quorvel.registration_store_consents(p_body jsonb, p_organization uuid, p_member uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
