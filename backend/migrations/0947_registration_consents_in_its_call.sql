-- The consents a new account gives while registering are stored by the very call that creates
-- it, per version row of the document language, so the account never exists without them (a
-- second call could fail or find no version in that language) and the dashboard does not ask
-- again for what was just ticked. A document without a current version in the language has
-- nothing to accept.

-- The current versions that need a consent in the registration's language, accepted for the new
-- club or the new private member, with a log entry each.
CREATE FUNCTION quorvel.registration_store_consents(p_body jsonb, p_organization uuid, p_member uuid)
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
REVOKE EXECUTE ON FUNCTION quorvel.registration_store_consents(jsonb, uuid, uuid) FROM PUBLIC, anon, authenticated;

-- A club's registration: all five are required (as before), and stored with the club.
ALTER FUNCTION quorvel.account_finalize_registration(jsonb) RENAME TO account_finalize_registration_before_consents;
REVOKE EXECUTE ON FUNCTION quorvel.account_finalize_registration_before_consents(jsonb) FROM PUBLIC, anon, authenticated;

CREATE FUNCTION quorvel.account_finalize_registration(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_answer jsonb := quorvel.account_finalize_registration_before_consents(p_body);
BEGIN
  IF (v_answer ->> 'status')::integer = 200 THEN
    PERFORM quorvel.registration_store_consents(p_body, (v_answer -> 'body' ->> 'organizationId')::uuid, NULL);
  END IF;
  RETURN v_answer;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.account_finalize_registration(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.account_finalize_registration(jsonb) TO anon, authenticated, service_role;

-- A private account: every consent is required, as the form asks, and stored with the member.
ALTER FUNCTION quorvel.account_create_member(jsonb) RENAME TO account_create_member_before_consents;
REVOKE EXECUTE ON FUNCTION quorvel.account_create_member_before_consents(jsonb) FROM PUBLIC, anon, authenticated;

CREATE FUNCTION quorvel.account_create_member(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_private constant boolean := coalesce(nullif(btrim(quorvel.account_text(p_body, 'accountType')), ''), 'club') = 'private';
  v_answer jsonb;
BEGIN
  IF v_private AND NOT (coalesce((p_body ->> 'acceptedPrivacyPolicy')::boolean, false)
                        AND coalesce((p_body ->> 'acceptedLicenseAgreement')::boolean, false)
                        AND coalesce((p_body ->> 'acceptedDpa')::boolean, false)
                        AND coalesce((p_body ->> 'acceptedTerms')::boolean, false)
                        AND coalesce((p_body ->> 'acceptedTom')::boolean, false)) THEN
    RETURN quorvel.account_error(400, 'All legal documents must be accepted');
  END IF;
  v_answer := quorvel.account_create_member_before_consents(p_body);
  IF v_private AND (v_answer ->> 'status')::integer = 200 THEN
    PERFORM quorvel.registration_store_consents(p_body, NULL, (v_answer -> 'body' ->> 'memberId')::uuid);
  END IF;
  RETURN v_answer;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.account_create_member(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.account_create_member(jsonb) TO anon, authenticated, service_role;
