CREATE OR REPLACE FUNCTION quorvel.account_create_member(p_body jsonb) RETURNS jsonb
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

REVOKE ALL ON FUNCTION quorvel.account_create_member(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_create_member(p_body jsonb) TO anon, authenticated, service_role;
