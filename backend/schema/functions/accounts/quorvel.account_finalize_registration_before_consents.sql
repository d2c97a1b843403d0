-- {requestId, firstName, lastName, organizationName, abbreviation, primaryColor, secondaryColor,
--  acceptedPrivacyPolicy, acceptedLicenseAgreement, acceptedDpa, acceptedTerms, acceptedTom, languageCode}
CREATE OR REPLACE FUNCTION quorvel.account_finalize_registration_before_consents(p_body jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'quorvel', 'public', 'pg_temp'
AS $$
DECLARE
  v_row registration_requests := quorvel.account_registration(quorvel.account_text(p_body, 'requestId'));
  v_refusal jsonb := quorvel.account_registration_refusal(v_row);
  v_first text := btrim(coalesce(quorvel.account_text(p_body, 'firstName'), ''));
  v_last text := btrim(coalesce(quorvel.account_text(p_body, 'lastName'), ''));
  v_name text := btrim(coalesce(quorvel.account_text(p_body, 'organizationName'), ''));
  v_abbreviation text := btrim(coalesce(quorvel.account_text(p_body, 'abbreviation'), ''));
  v_primary text := coalesce(nullif(btrim(quorvel.account_text(p_body, 'primaryColor')), ''), '#001a4d');
  v_secondary text := coalesce(nullif(btrim(quorvel.account_text(p_body, 'secondaryColor')), ''), '#ffffff');
  v_number integer;
  v_org uuid;
  v_member uuid;
  v_role uuid;
  v_user uuid;
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  IF v_first = '' OR v_last = '' OR v_name = '' THEN
    RETURN quorvel.account_error(400, 'First name, last name and organization name are required');
  END IF;
  IF v_primary !~ '^#[0-9A-Fa-f]{6}$' OR v_secondary !~ '^#[0-9A-Fa-f]{6}$' THEN
    RETURN quorvel.account_error(400, 'Invalid color');
  END IF;
  IF NOT (coalesce((p_body ->> 'acceptedPrivacyPolicy')::boolean, false)
          AND coalesce((p_body ->> 'acceptedLicenseAgreement')::boolean, false)
          AND coalesce((p_body ->> 'acceptedDpa')::boolean, false)
          AND coalesce((p_body ->> 'acceptedTerms')::boolean, false)
          AND coalesce((p_body ->> 'acceptedTom')::boolean, false)) THEN
    RETURN quorvel.account_error(400, 'All legal documents must be accepted');
  END IF;
  v_user := quorvel.account_registration_user(v_row);
  PERFORM pg_advisory_xact_lock(hashtext('organization-number'));
  SELECT greatest(coalesce(max(org_number), 1000), 1000) + 1 INTO v_number FROM organizations;
  INSERT INTO organizations (organization_id, name, abbreviation, responsible_person, email, primary_color,
                             secondary_color, org_number, privacy_policy_accepted_at, license_agreement_accepted_at,
                             dpa_accepted_at, terms_accepted_at, tom_accepted_at)
  VALUES (v_number::text, v_name, v_abbreviation, v_first || ' ' || v_last, v_row.email, v_primary, v_secondary,
          v_number, now(), now(), now(), now(), now())
  RETURNING id INTO v_org;
  INSERT INTO members (organization_id, member_number, first_name, last_name, email, phone_e164, phone_verified_at,
                       account_type, auth_user_id)
  VALUES (v_org, v_number || '-1', v_first, v_last, v_row.email,
          CASE WHEN v_row.channel = 'sms' THEN '+' || v_row.phone END,
          CASE WHEN v_row.channel = 'sms' THEN now() END, 'club', v_user)
  RETURNING id INTO v_member;
  INSERT INTO roles (organization_id, name, description) VALUES (v_org, 'Administrator', 'Alle Rechte im Verein')
  RETURNING id INTO v_role;
  INSERT INTO role_permissions (role_id, permission_id) SELECT v_role, p.id FROM permissions p
  WHERE p.key = 'admin' AND p.sync_deleted_at IS NULL;
  INSERT INTO member_roles (member_id, role_id) VALUES (v_member, v_role);
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'organizationId', v_org, 'organizationNumber', v_number::text, 'memberId', v_member,
    'memberNumber', v_number || '-1', 'authUserId', v_user, 'email', v_row.email));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_finalize_registration_before_consents(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_finalize_registration_before_consents(p_body jsonb) TO service_role;
