-- Every refusal of the account functions carries a stable "code" beside its "error" text, so the
-- application maps refusals by code and never shows (or parses) the server's own words, which
-- are partly German. The texts stay for logs. Codes already used as texts (the contact change's
-- RATE_LIMITED, INVALID_CODE, ...) are their own code.
CREATE OR REPLACE FUNCTION quorvel.account_error_code(p_error text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_error
    WHEN 'Invalid email address' THEN 'INVALID_EMAIL'
    WHEN 'Password must be at least 8 characters' THEN 'PASSWORD_TOO_SHORT'
    WHEN 'Passwort muss mindestens 8 Zeichen lang sein' THEN 'PASSWORD_TOO_SHORT'
    WHEN 'Invalid verification channel' THEN 'INVALID_CHANNEL'
    WHEN 'A user with this email address has already been registered' THEN 'EMAIL_EXISTS'
    WHEN 'Phone number already registered by another user' THEN 'PHONE_EXISTS'
    WHEN 'Too many requests, please wait before requesting a new code' THEN 'RATE_LIMITED'
    WHEN 'Too many requests, please try again later' THEN 'RATE_LIMITED'
    WHEN 'Zu viele Anfragen. Bitte später erneut versuchen.' THEN 'RATE_LIMITED'
    WHEN 'Registration request not found' THEN 'REGISTRATION_NOT_FOUND'
    WHEN 'Registration already completed' THEN 'REGISTRATION_COMPLETED'
    WHEN 'Email not verified' THEN 'EMAIL_NOT_VERIFIED'
    WHEN 'Verification code expired' THEN 'CODE_EXPIRED'
    WHEN 'Verification expired' THEN 'VERIFICATION_EXPIRED'
    WHEN 'Too many failed attempts' THEN 'TOO_MANY_ATTEMPTS'
    WHEN 'Zu viele Fehlversuche. Bitte fordere einen neuen Code an.' THEN 'TOO_MANY_ATTEMPTS'
    WHEN 'Invalid verification code' THEN 'INVALID_CODE'
    WHEN 'Code ungültig oder abgelaufen' THEN 'INVALID_CODE'
    WHEN 'Reset-Anfrage ungültig oder abgelaufen' THEN 'RESET_EXPIRED'
    WHEN 'E-Mail oder Telefonnummer ist erforderlich' THEN 'IDENTIFIER_REQUIRED'
    WHEN 'E-Mail oder Telefonnummer ist ungültig' THEN 'IDENTIFIER_INVALID'
    WHEN 'First name, last name and organization name are required' THEN 'MISSING_FIELDS'
    WHEN 'First name and last name are required' THEN 'MISSING_FIELDS'
    WHEN 'Email or phone is required' THEN 'MISSING_FIELDS'
    WHEN 'Invalid color' THEN 'INVALID_COLOR'
    WHEN 'All legal documents must be accepted' THEN 'CONSENTS_MISSING'
    WHEN 'Organization not found' THEN 'ORGANIZATION_NOT_FOUND'
    WHEN 'Member not found' THEN 'MEMBER_NOT_FOUND'
    WHEN 'Invalid account type' THEN 'INVALID_ACCOUNT_TYPE'
    WHEN 'Account type does not match the organization' THEN 'INVALID_ACCOUNT_TYPE'
    WHEN 'Email does not match the registration' THEN 'REGISTRATION_MISMATCH'
    WHEN 'Password does not match the registration' THEN 'REGISTRATION_MISMATCH'
    WHEN 'Keine Berechtigung zum Anlegen von Mitgliedern' THEN 'FORBIDDEN'
    WHEN 'Keine Berechtigung für das Passwort dieses Mitglieds' THEN 'FORBIDDEN'
    WHEN 'Not a member of this organization' THEN 'FORBIDDEN'
    WHEN 'Unauthorized' THEN 'UNAUTHORIZED'
    ELSE CASE WHEN p_error ~ '^[A-Z][A-Z_]+$' THEN p_error ELSE 'REQUEST_FAILED' END
  END
$$;

CREATE OR REPLACE FUNCTION quorvel.account_error(p_status integer, p_error text, p_keep boolean DEFAULT false)
RETURNS jsonb LANGUAGE sql IMMUTABLE AS $$
  SELECT quorvel.account_answer(p_status, jsonb_build_object('success', false, 'error', p_error,
                                                             'code', quorvel.account_error_code(p_error)), p_keep)
$$;

-- The codes the local backend writes instead of sending them name their purpose in both
-- languages, so whoever reads `scripts/backend messages` finds theirs.
CREATE OR REPLACE FUNCTION quorvel.account_send(p_channel text, p_recipient text, p_purpose text, p_body text)
RETURNS void LANGUAGE sql VOLATILE AS $$
  INSERT INTO quorvel.outgoing_messages (channel, recipient, purpose, body)
  VALUES (p_channel, p_recipient, p_purpose,
          p_body || coalesce(CASE p_purpose
            WHEN 'registration' THEN ' / Your registration code: '
            WHEN 'password_reset' THEN ' / Your password reset code: '
            WHEN 'contact_change_old' THEN ' / Your code to confirm the contact change: '
            WHEN 'contact_change_new' THEN ' / Your code to confirm the new contact: '
          END || substring(p_body FROM '[0-9]{6}') || ' (valid for 15 minutes)', ''))
$$;

CREATE OR REPLACE FUNCTION quorvel.account_start_contact_change(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_action text := quorvel.account_text(p_body, 'action');
  v_type text := quorvel.account_text(p_body, 'contactType');
  v_user auth.users;
  v_old text;
  v_row contact_change_requests;
  v_request uuid := gen_random_uuid();
  v_code text := quorvel.account_new_code();
  v_contact text;
BEGIN
  SELECT * INTO v_user FROM auth.users WHERE id = auth.uid();
  IF v_user.id IS NULL THEN
    RETURN quorvel.account_error(401, 'Unauthorized');
  END IF;
  IF v_type IS NULL OR v_type NOT IN ('email', 'sms') THEN
    RETURN quorvel.account_error(400, 'INVALID_CONTACT_TYPE');
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('contact-change:' || v_user.id::text));
  IF v_action = 'start' THEN
    v_old := CASE WHEN v_type = 'email' AND v_user.email_confirmed_at IS NOT NULL THEN v_user.email
                  WHEN v_type = 'sms' AND v_user.phone_confirmed_at IS NOT NULL THEN v_user.phone END;
    -- The wait between codes holds only when a code goes out now: an account without a
    -- confirmed phone starts its phone change at the new number, whatever it did a moment ago.
    IF v_old IS NOT NULL AND EXISTS (SELECT 1 FROM contact_change_requests
               WHERE user_id = v_user.id AND requires_old AND created_at > now() - interval '60 seconds') THEN
      RETURN quorvel.account_error(429, 'RATE_LIMITED');
    END IF;
    UPDATE contact_change_requests SET completed_at = now() WHERE user_id = v_user.id AND completed_at IS NULL;
    INSERT INTO contact_change_requests (id, user_id, contact_type, requires_old, old_code_hash, expires_at)
    VALUES (v_request, v_user.id, v_type, v_old IS NOT NULL,
            CASE WHEN v_old IS NOT NULL THEN quorvel.account_code_hash(v_request, v_code) END,
            now() + interval '15 minutes');
    IF v_old IS NOT NULL THEN
      PERFORM quorvel.account_send(v_type, v_old, 'contact_change_old',
                                   'Dein Code zum Bestätigen der Kontaktänderung: ' || v_code || ' (15 Minuten gültig)');
    END IF;
    RETURN quorvel.account_answer(200, jsonb_build_object(
      'requestId', v_request, 'maskedTarget', CASE WHEN v_old IS NOT NULL THEN quorvel.account_mask(v_old) ELSE '' END,
      'requiresOldVerification', v_old IS NOT NULL));
  END IF;
  IF v_action = 'set_new' THEN
    SELECT * INTO v_row FROM contact_change_requests
    WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'requestId')) AND user_id = v_user.id
      AND completed_at IS NULL AND expires_at > now() AND contact_type = v_type FOR UPDATE;
    IF v_row.id IS NULL THEN
      RETURN quorvel.account_error(404, 'REQUEST_NOT_FOUND');
    END IF;
    IF v_row.requires_old AND v_row.old_verified_at IS NULL THEN
      RETURN quorvel.account_error(403, 'OLD_CONTACT_NOT_VERIFIED');
    END IF;
    IF v_row.new_contact IS NOT NULL AND v_row.created_at > now() - interval '60 seconds'
       AND v_row.attempts = 0 AND v_row.new_code_hash IS NOT NULL
       AND EXISTS (SELECT 1 FROM quorvel.outgoing_messages o
                   WHERE o.purpose = 'contact_change_new' AND o.created_at > now() - interval '60 seconds'
                     AND o.recipient = v_row.new_contact) THEN
      RETURN quorvel.account_error(429, 'RATE_LIMITED');
    END IF;
    v_contact := CASE WHEN v_type = 'email' THEN lower(btrim(coalesce(quorvel.account_text(p_body, 'contact'), '')))
                      ELSE quorvel.account_phone_digits(quorvel.account_text(p_body, 'contact')) END;
    IF (v_type = 'email' AND NOT quorvel.account_valid_email(v_contact)) OR (v_type = 'sms' AND length(v_contact) < 5) THEN
      RETURN quorvel.account_error(400, 'INVALID_CONTACT');
    END IF;
    IF (v_type = 'email' AND EXISTS (SELECT 1 FROM auth.users WHERE email = v_contact AND id <> v_user.id))
       OR (v_type = 'sms' AND EXISTS (SELECT 1 FROM auth.users WHERE phone = v_contact AND id <> v_user.id)) THEN
      RETURN quorvel.account_error(409, 'CONTACT_UNAVAILABLE');
    END IF;
    UPDATE contact_change_requests SET new_contact = v_contact, new_code_hash = quorvel.account_code_hash(id, v_code),
                                       expires_at = now() + interval '15 minutes'
    WHERE id = v_row.id;
    PERFORM quorvel.account_send(v_type, v_contact, 'contact_change_new',
                                 'Dein Code zum Bestätigen der neuen Kontaktdaten: ' || v_code || ' (15 Minuten gültig)');
    RETURN quorvel.account_answer(200, jsonb_build_object(
      'requestId', v_row.id, 'maskedTarget', quorvel.account_mask(v_contact), 'requiresOldVerification', false));
  END IF;
  RETURN quorvel.account_error(400, 'UNKNOWN_ACTION');
END
$$;
