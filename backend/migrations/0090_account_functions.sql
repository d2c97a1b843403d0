-- Server functions of the accounts: password reset by code, the password step after a QR sign-in,
-- registration of a club or a private account, member creation and password setting by a club's
-- administrator, the own contact data and its verified change, and member event notifications.
--
-- Each function is one procedure here, called by the gateway with the checked body; it answers
-- {"status", "body"} and, for refusals that must stay recorded (a wrong code counts as an
-- attempt), "keep": true. The caller is always auth.uid() of the verified token; body fields that
-- name a requester or an organisation are only checked against it.
--
-- Codes are six digits, stored as SHA-256 of the request id and the code, valid for 15 minutes and
-- good for five wrong tries. There is no mail or SMS delivery: every message a hosted project
-- would send is written to quorvel.outgoing_messages (`scripts/backend messages` prints them).

CREATE TABLE quorvel.outgoing_messages (
  id bigserial PRIMARY KEY,
  created_at timestamptz NOT NULL DEFAULT now(),
  channel text NOT NULL CHECK (channel IN ('email', 'sms', 'push')),
  recipient text NOT NULL,
  purpose text NOT NULL,
  body text NOT NULL
);
REVOKE ALL ON quorvel.outgoing_messages FROM PUBLIC, anon, authenticated;
REVOKE ALL ON SEQUENCE quorvel.outgoing_messages_id_seq FROM PUBLIC, anon, authenticated;

CREATE TABLE quorvel.password_reset_requests (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  identifier_key text NOT NULL,
  user_id uuid REFERENCES auth.users (id) ON DELETE CASCADE,
  channel text NOT NULL,
  code_hash text NOT NULL,
  address text,
  attempts integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  verified_at timestamptz,
  consumed_at timestamptz
);
CREATE INDEX password_reset_requests_identifier_idx ON quorvel.password_reset_requests (identifier_key, created_at);
CREATE INDEX password_reset_requests_address_idx ON quorvel.password_reset_requests (address, created_at);

CREATE TABLE quorvel.registration_requests (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  email text NOT NULL,
  phone text,
  channel text NOT NULL,
  password_hash text NOT NULL,
  code_hash text NOT NULL,
  address text,
  attempts integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  verified_at timestamptz,
  completed_at timestamptz
);
CREATE INDEX registration_requests_email_idx ON quorvel.registration_requests (email, created_at);
CREATE INDEX registration_requests_address_idx ON quorvel.registration_requests (address, created_at);

CREATE TABLE quorvel.contact_change_requests (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  contact_type text NOT NULL CHECK (contact_type IN ('email', 'sms')),
  requires_old boolean NOT NULL,
  old_code_hash text,
  old_verified_at timestamptz,
  new_contact text,
  new_code_hash text,
  attempts integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  completed_at timestamptz
);
CREATE INDEX contact_change_requests_user_idx ON quorvel.contact_change_requests (user_id, created_at);

REVOKE ALL ON quorvel.password_reset_requests, quorvel.registration_requests, quorvel.contact_change_requests
  FROM PUBLIC, anon, authenticated;

-- Private accounts all belong to this organisation.
INSERT INTO public.organizations (id, organization_id, name, abbreviation)
VALUES ('00000000-0000-0000-0000-000000000999', 'private', 'Private Konten', 'PRV')
ON CONFLICT (id) DO NOTHING;

-- ---------------------------------------------------------------------------------------------
-- Helpers.

CREATE OR REPLACE FUNCTION quorvel.account_answer(p_status integer, p_body jsonb, p_keep boolean DEFAULT false)
RETURNS jsonb LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('status', p_status, 'body', p_body, 'keep', p_keep)
$$;

CREATE OR REPLACE FUNCTION quorvel.account_error(p_status integer, p_error text, p_keep boolean DEFAULT false)
RETURNS jsonb LANGUAGE sql IMMUTABLE AS $$
  SELECT quorvel.account_answer(p_status, jsonb_build_object('success', false, 'error', p_error), p_keep)
$$;

CREATE OR REPLACE FUNCTION quorvel.account_new_code() RETURNS text
LANGUAGE sql VOLATILE AS $$
  SELECT lpad(((('x' || encode(extensions.gen_random_bytes(4), 'hex'))::bit(32)::bigint) % 1000000)::text, 6, '0')
$$;

CREATE OR REPLACE FUNCTION quorvel.account_code_hash(p_request uuid, p_code text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT encode(extensions.digest(p_request::text || ':' || btrim(coalesce(p_code, '')), 'sha256'), 'hex')
$$;

CREATE OR REPLACE FUNCTION quorvel.account_password_hash(p_password text) RETURNS text
LANGUAGE sql VOLATILE AS $$
  SELECT extensions.crypt(p_password, extensions.gen_salt('bf', 10))
$$;

-- The digits of a phone number, as the auth endpoints store it.
CREATE OR REPLACE FUNCTION quorvel.account_phone_digits(p_phone text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT regexp_replace(coalesce(p_phone, ''), '[^0-9]', '', 'g')
$$;

CREATE OR REPLACE FUNCTION quorvel.account_mask(p_target text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN position('@' IN p_target) > 1 THEN
      left(p_target, 1) || repeat('*', greatest(position('@' IN p_target) - 2, 1)) || substr(p_target, position('@' IN p_target))
    WHEN length(p_target) > 4 THEN repeat('*', length(p_target) - 3) || right(p_target, 3)
    ELSE '***'
  END
$$;

CREATE OR REPLACE FUNCTION quorvel.account_send(p_channel text, p_recipient text, p_purpose text, p_body text)
RETURNS void LANGUAGE sql VOLATILE AS $$
  INSERT INTO quorvel.outgoing_messages (channel, recipient, purpose, body)
  VALUES (p_channel, p_recipient, p_purpose, p_body)
$$;

CREATE OR REPLACE FUNCTION quorvel.account_text(p_body jsonb, p_key text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN jsonb_typeof(p_body -> p_key) = 'string' THEN p_body ->> p_key END
$$;

CREATE OR REPLACE FUNCTION quorvel.account_valid_email(p_email text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(p_email ~ '^[^@\s]+@[^@\s]+\.[^@\s]+$', false)
$$;

-- Requests of one kind from one calling address within the last quarter hour.
CREATE OR REPLACE FUNCTION quorvel.account_address_busy(p_count bigint) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_count >= 10
$$;

-- ---------------------------------------------------------------------------------------------
-- Password reset by code.

-- {identifier}: an e-mail address or a phone number. The answer is the same whether an account
-- exists or not (the masked target is the identifier itself), so it tells nobody who has one.
CREATE OR REPLACE FUNCTION quorvel.account_start_password_reset(p_body jsonb, p_address text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_identifier text := btrim(coalesce(quorvel.account_text(p_body, 'identifier'), ''));
  v_email boolean := position('@' IN v_identifier) > 0;
  v_key text;
  v_user auth.users;
  v_last timestamptz;
  v_request uuid := gen_random_uuid();
  v_code text := quorvel.account_new_code();
  v_target text;
BEGIN
  IF v_identifier = '' THEN
    RETURN quorvel.account_error(400, 'E-Mail oder Telefonnummer ist erforderlich');
  END IF;
  v_target := CASE WHEN v_email THEN lower(v_identifier) ELSE quorvel.account_phone_digits(v_identifier) END;
  IF v_target = '' THEN
    RETURN quorvel.account_error(400, 'E-Mail oder Telefonnummer ist ungültig');
  END IF;
  v_key := encode(extensions.digest(v_target, 'sha256'), 'hex');
  PERFORM pg_advisory_xact_lock(hashtext('password-reset:' || v_key));
  SELECT max(created_at) INTO v_last FROM password_reset_requests WHERE identifier_key = v_key;
  IF v_last > now() - interval '60 seconds' THEN
    RETURN quorvel.account_answer(429, jsonb_build_object(
      'success', false, 'error', 'Bitte warte, bevor du einen neuen Code anforderst.',
      'retryAfterSeconds', ceil(extract(epoch FROM v_last + interval '60 seconds' - now()))::integer));
  END IF;
  IF quorvel.account_address_busy((SELECT count(*) FROM password_reset_requests
                                   WHERE address = p_address AND created_at > now() - interval '15 minutes')) THEN
    RETURN quorvel.account_error(429, 'Zu viele Anfragen. Bitte später erneut versuchen.');
  END IF;
  IF v_email THEN
    SELECT * INTO v_user FROM auth.users WHERE email = v_target;
  ELSE
    SELECT * INTO v_user FROM auth.users WHERE phone = v_target;
  END IF;
  -- Earlier open requests of this identifier end with the new one.
  UPDATE password_reset_requests SET consumed_at = now() WHERE identifier_key = v_key AND consumed_at IS NULL;
  INSERT INTO password_reset_requests (id, identifier_key, user_id, channel, code_hash, address, expires_at)
  VALUES (v_request, v_key, v_user.id, CASE WHEN v_email THEN 'email' ELSE 'sms' END,
          quorvel.account_code_hash(v_request, v_code), p_address, now() + interval '15 minutes');
  IF v_user.id IS NOT NULL THEN
    PERFORM quorvel.account_send(CASE WHEN v_email THEN 'email' ELSE 'sms' END, v_target, 'password_reset',
                                 'Dein Code zum Zurücksetzen des Passworts: ' || v_code || ' (15 Minuten gültig)');
  END IF;
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'requestId', v_request, 'deliveryChannel', CASE WHEN v_email THEN 'email' ELSE 'sms' END,
    'maskedTarget', quorvel.account_mask(v_target), 'retryAfterSeconds', 60,
    'message', 'Falls ein Konto mit diesen Angaben existiert, wurde ein Code gesendet.'));
END
$$;

-- The open reset request with this id, locked; none when it is unknown, used or expired.
CREATE OR REPLACE FUNCTION quorvel.account_open_reset(p_id text) RETURNS quorvel.password_reset_requests
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row password_reset_requests;
BEGIN
  IF storage.try_uuid(p_id) IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT * INTO v_row FROM password_reset_requests
  WHERE id = p_id::uuid AND consumed_at IS NULL AND expires_at > now() FOR UPDATE;
  RETURN v_row;
END
$$;

-- {requestId, code}
CREATE OR REPLACE FUNCTION quorvel.account_verify_password_reset_code(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row password_reset_requests := quorvel.account_open_reset(quorvel.account_text(p_body, 'requestId'));
BEGIN
  IF v_row.id IS NULL THEN
    RETURN quorvel.account_error(400, 'Code ungültig oder abgelaufen');
  END IF;
  IF v_row.attempts >= 5 THEN
    RETURN quorvel.account_error(429, 'Zu viele Fehlversuche. Bitte fordere einen neuen Code an.');
  END IF;
  IF v_row.user_id IS NULL OR v_row.code_hash <> quorvel.account_code_hash(v_row.id, quorvel.account_text(p_body, 'code')) THEN
    UPDATE password_reset_requests SET attempts = attempts + 1 WHERE id = v_row.id;
    RETURN quorvel.account_error(400, 'Code ungültig oder abgelaufen', true);
  END IF;
  UPDATE password_reset_requests SET verified_at = coalesce(verified_at, now()) WHERE id = v_row.id;
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'requestId', v_row.id));
END
$$;

-- {requestId, newPassword}: only after the code was verified; the request is used up.
CREATE OR REPLACE FUNCTION quorvel.account_complete_password_reset(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row password_reset_requests := quorvel.account_open_reset(quorvel.account_text(p_body, 'requestId'));
  v_password text := coalesce(quorvel.account_text(p_body, 'newPassword'), '');
BEGIN
  IF v_row.id IS NULL OR v_row.verified_at IS NULL OR v_row.user_id IS NULL THEN
    RETURN quorvel.account_error(400, 'Reset-Anfrage ungültig oder abgelaufen');
  END IF;
  IF length(v_password) < 8 THEN
    RETURN quorvel.account_error(422, 'Passwort muss mindestens 8 Zeichen lang sein');
  END IF;
  UPDATE auth.users SET encrypted_password = quorvel.account_password_hash(v_password), updated_at = now()
  WHERE id = v_row.user_id;
  UPDATE password_reset_requests SET consumed_at = now() WHERE id = v_row.id;
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The password step after a QR sign-in: the user's app metadata "qorv_password_change_required".

-- {action: passwordStatus | setPassword | passwordCompleted, password}
CREATE OR REPLACE FUNCTION quorvel.account_login_qr_code(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_action text := quorvel.account_text(p_body, 'action');
  v_password text := coalesce(quorvel.account_text(p_body, 'password'), '');
  v_user auth.users;
BEGIN
  SELECT * INTO v_user FROM auth.users WHERE id = auth.uid();
  IF v_user.id IS NULL THEN
    RETURN quorvel.account_answer(401, jsonb_build_object('success', false, 'code', 'QR_SESSION_MISSING',
                                                          'error', 'Not signed in'));
  END IF;
  IF v_action = 'passwordStatus' THEN
    RETURN quorvel.account_answer(200, jsonb_build_object(
      'success', true,
      'requiresPasswordChange', coalesce((v_user.raw_app_meta_data ->> 'qorv_password_change_required')::boolean, false)));
  END IF;
  IF v_action = 'setPassword' THEN
    IF length(v_password) < 8 THEN
      RETURN quorvel.account_answer(422, jsonb_build_object('success', false, 'code', 'PASSWORD_TOO_SHORT',
                                                            'error', 'Password too short'));
    END IF;
    UPDATE auth.users SET encrypted_password = quorvel.account_password_hash(v_password),
                          raw_app_meta_data = raw_app_meta_data - 'qorv_password_change_required', updated_at = now()
    WHERE id = v_user.id;
    RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'requiresPasswordChange', false));
  END IF;
  IF v_action = 'passwordCompleted' THEN
    -- Only once the chosen password is the user's: the client signed in with it just before.
    IF v_user.encrypted_password IS NULL OR v_user.encrypted_password <> extensions.crypt(v_password, v_user.encrypted_password) THEN
      RETURN quorvel.account_answer(400, jsonb_build_object('success', false, 'code', 'PASSWORD_CHANGE_FAILED',
                                                            'error', 'Password not in place'));
    END IF;
    UPDATE auth.users SET raw_app_meta_data = raw_app_meta_data - 'qorv_password_change_required', updated_at = now()
    WHERE id = v_user.id;
    RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'requiresPasswordChange', false));
  END IF;
  RETURN quorvel.account_answer(400, jsonb_build_object('success', false, 'code', 'UNKNOWN_ACTION',
                                                        'error', 'Unknown action'));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Registration: start with a code to the e-mail address or phone, verify it, then finalise the
-- club with its first member (the owner, "<club>-1", with the administrator role).

-- {email, password, verificationChannel, phone?}
CREATE OR REPLACE FUNCTION quorvel.account_start_registration(p_body jsonb, p_address text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_email text := lower(btrim(coalesce(quorvel.account_text(p_body, 'email'), '')));
  v_password text := coalesce(quorvel.account_text(p_body, 'password'), '');
  v_channel text := coalesce(quorvel.account_text(p_body, 'verificationChannel'), 'email');
  v_phone text := quorvel.account_phone_digits(quorvel.account_text(p_body, 'phone'));
  v_last timestamptz;
  v_request uuid := gen_random_uuid();
  v_code text := quorvel.account_new_code();
  v_expires timestamptz := now() + interval '15 minutes';
  v_target text;
BEGIN
  IF NOT quorvel.account_valid_email(v_email) THEN
    RETURN quorvel.account_error(400, 'Invalid email address');
  END IF;
  IF length(v_password) < 8 THEN
    RETURN quorvel.account_error(400, 'Password must be at least 8 characters');
  END IF;
  IF v_channel NOT IN ('email', 'sms') OR (v_channel = 'sms' AND v_phone = '') THEN
    RETURN quorvel.account_error(400, 'Invalid verification channel');
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('registration:' || v_email));
  IF EXISTS (SELECT 1 FROM auth.users WHERE email = v_email) THEN
    RETURN quorvel.account_error(409, 'A user with this email address has already been registered');
  END IF;
  SELECT max(created_at) INTO v_last FROM registration_requests WHERE email = v_email;
  IF v_last > now() - interval '60 seconds' THEN
    RETURN quorvel.account_error(429, 'Too many requests, please wait before requesting a new code');
  END IF;
  IF quorvel.account_address_busy((SELECT count(*) FROM registration_requests
                                   WHERE address = p_address AND created_at > now() - interval '15 minutes')) THEN
    RETURN quorvel.account_error(429, 'Too many requests, please try again later');
  END IF;
  v_target := CASE WHEN v_channel = 'email' THEN v_email ELSE v_phone END;
  INSERT INTO registration_requests (id, email, phone, channel, password_hash, code_hash, address, expires_at)
  VALUES (v_request, v_email, nullif(v_phone, ''), v_channel, quorvel.account_password_hash(v_password),
          quorvel.account_code_hash(v_request, v_code), p_address, v_expires);
  PERFORM quorvel.account_send(v_channel, v_target, 'registration',
                               'Dein Bestätigungscode für die Registrierung: ' || v_code || ' (15 Minuten gültig)');
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'requestId', v_request, 'expiresAt', to_char(v_expires AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS"Z"'),
    'deliveryChannel', v_channel, 'maskedTarget', quorvel.account_mask(v_target), 'resendAfterSeconds', 60));
END
$$;

CREATE OR REPLACE FUNCTION quorvel.account_registration(p_id text) RETURNS quorvel.registration_requests
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row registration_requests;
BEGIN
  IF storage.try_uuid(p_id) IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT * INTO v_row FROM registration_requests WHERE id = p_id::uuid FOR UPDATE;
  RETURN v_row;
END
$$;

-- {requestId, code}
CREATE OR REPLACE FUNCTION quorvel.account_verify_registration_code(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row registration_requests := quorvel.account_registration(quorvel.account_text(p_body, 'requestId'));
BEGIN
  IF v_row.id IS NULL THEN
    RETURN quorvel.account_error(404, 'Registration request not found');
  END IF;
  IF v_row.completed_at IS NOT NULL THEN
    RETURN quorvel.account_error(409, 'Registration already completed');
  END IF;
  IF v_row.verified_at IS NOT NULL THEN
    RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'requestId', v_row.id));
  END IF;
  IF v_row.expires_at <= now() THEN
    RETURN quorvel.account_error(410, 'Verification code expired');
  END IF;
  IF v_row.attempts >= 5 THEN
    RETURN quorvel.account_error(429, 'Too many failed attempts');
  END IF;
  IF v_row.code_hash <> quorvel.account_code_hash(v_row.id, quorvel.account_text(p_body, 'code')) THEN
    UPDATE registration_requests SET attempts = attempts + 1 WHERE id = v_row.id;
    RETURN quorvel.account_error(400, 'Invalid verification code', true);
  END IF;
  UPDATE registration_requests SET verified_at = now() WHERE id = v_row.id;
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'requestId', v_row.id));
END
$$;

-- The user of a verified, not yet completed registration (created here); the request is marked
-- completed. Callers have checked the request.
CREATE OR REPLACE FUNCTION quorvel.account_registration_user(p_row quorvel.registration_requests) RETURNS uuid
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_user uuid;
BEGIN
  INSERT INTO auth.users (email, phone, encrypted_password, email_confirmed_at, phone_confirmed_at,
                          raw_app_meta_data)
  VALUES (p_row.email, CASE WHEN p_row.channel = 'sms' THEN p_row.phone END, p_row.password_hash,
          now(), CASE WHEN p_row.channel = 'sms' THEN now() END,
          jsonb_build_object('provider', 'email', 'providers', jsonb_build_array('email')))
  RETURNING id INTO v_user;
  UPDATE registration_requests SET completed_at = now() WHERE id = p_row.id;
  RETURN v_user;
END
$$;

-- Why a registration request cannot be used for an account now; null when it can.
CREATE OR REPLACE FUNCTION quorvel.account_registration_refusal(p_row quorvel.registration_requests) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT CASE
    WHEN p_row.id IS NULL THEN quorvel.account_error(404, 'Registration request not found')
    WHEN p_row.completed_at IS NOT NULL THEN quorvel.account_error(409, 'Registration already completed')
    WHEN p_row.verified_at IS NULL THEN quorvel.account_error(403, 'Email not verified')
    WHEN p_row.verified_at < now() - interval '24 hours' THEN quorvel.account_error(410, 'Verification expired')
    WHEN EXISTS (SELECT 1 FROM auth.users u WHERE u.email = p_row.email)
      THEN quorvel.account_error(409, 'A user with this email address has already been registered')
  END
$$;

-- {requestId, firstName, lastName, organizationName, abbreviation, primaryColor, secondaryColor,
--  acceptedPrivacyPolicy, acceptedLicenseAgreement, acceptedDpa, acceptedTerms, acceptedTom, languageCode}
CREATE OR REPLACE FUNCTION quorvel.account_finalize_registration(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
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
  INSERT INTO role_permissions (role_id, permission_id) SELECT v_role, p.id FROM permissions p WHERE p.key = 'admin';
  INSERT INTO member_roles (member_id, role_id) VALUES (v_member, v_role);
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'organizationId', v_org, 'organizationNumber', v_number::text, 'memberId', v_member,
    'memberNumber', v_number || '-1', 'authUserId', v_user, 'email', v_row.email));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Members created by a club's administrator, and private accounts from a verified registration.

-- {organizationId, firstName, lastName, email, phone, description, password, accountType,
--  registrationRequestId}
CREATE OR REPLACE FUNCTION quorvel.account_create_member(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_private constant uuid := '00000000-0000-0000-0000-000000000999';
  v_type text := coalesce(nullif(btrim(quorvel.account_text(p_body, 'accountType')), ''), 'club');
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_first text := btrim(coalesce(quorvel.account_text(p_body, 'firstName'), ''));
  v_last text := btrim(coalesce(quorvel.account_text(p_body, 'lastName'), ''));
  v_email text := lower(btrim(coalesce(quorvel.account_text(p_body, 'email'), '')));
  v_phone text := quorvel.account_phone_digits(quorvel.account_text(p_body, 'phone'));
  v_description text := nullif(btrim(coalesce(quorvel.account_text(p_body, 'description'), '')), '');
  v_password text := coalesce(quorvel.account_text(p_body, 'password'), '');
  v_org organizations;
  v_row registration_requests;
  v_refusal jsonb;
  v_user uuid;
  v_member uuid;
  v_number text;
  v_next integer;
  v_role uuid;
BEGIN
  IF v_type NOT IN ('club', 'private') THEN
    RETURN quorvel.account_error(400, 'Invalid account type');
  END IF;
  IF v_first = '' OR v_last = '' THEN
    RETURN quorvel.account_error(400, 'First name and last name are required');
  END IF;
  SELECT * INTO v_org FROM organizations
  WHERE id = storage.try_uuid(v_org_text) OR (storage.try_uuid(v_org_text) IS NULL AND organization_id = v_org_text);
  IF v_org.id IS NULL THEN
    RETURN quorvel.account_error(404, 'Organization not found');
  END IF;
  IF (v_type = 'private') <> (v_org.id = v_private) THEN
    RETURN quorvel.account_error(400, 'Account type does not match the organization');
  END IF;
  IF v_email <> '' AND NOT quorvel.account_valid_email(v_email) THEN
    RETURN quorvel.account_error(400, 'Invalid email address');
  END IF;
  IF v_type = 'private' THEN
    -- Anyone may create a private account, but only for the address a registration verified.
    v_row := quorvel.account_registration(quorvel.account_text(p_body, 'registrationRequestId'));
    v_refusal := quorvel.account_registration_refusal(v_row);
    IF v_refusal IS NOT NULL THEN
      RETURN v_refusal;
    END IF;
    IF v_row.email <> v_email THEN
      RETURN quorvel.account_error(403, 'Email does not match the registration');
    END IF;
    IF v_password <> '' AND v_row.password_hash <> extensions.crypt(v_password, v_row.password_hash) THEN
      RETURN quorvel.account_error(403, 'Password does not match the registration');
    END IF;
    v_user := quorvel.account_registration_user(v_row);
  ELSE
    IF NOT quorvel.has_permission(v_org.id, 'settings_manage_members') THEN
      RETURN quorvel.account_error(403, 'Keine Berechtigung zum Anlegen von Mitgliedern');
    END IF;
    IF v_email = '' AND v_phone = '' THEN
      RETURN quorvel.account_error(400, 'Email or phone is required');
    END IF;
    IF length(v_password) < 8 THEN
      RETURN quorvel.account_error(400, 'Password must be at least 8 characters');
    END IF;
    IF v_email <> '' AND EXISTS (SELECT 1 FROM auth.users WHERE email = v_email) THEN
      RETURN quorvel.account_error(409, 'A user with this email address has already been registered');
    END IF;
    IF v_phone <> '' AND EXISTS (SELECT 1 FROM auth.users WHERE phone = v_phone) THEN
      RETURN quorvel.account_error(409, 'Phone number already registered by another user');
    END IF;
    INSERT INTO auth.users (email, phone, encrypted_password, email_confirmed_at, phone_confirmed_at,
                            raw_app_meta_data)
    VALUES (nullif(v_email, ''), nullif(v_phone, ''), quorvel.account_password_hash(v_password),
            CASE WHEN v_email <> '' THEN now() END, CASE WHEN v_phone <> '' THEN now() END,
            jsonb_build_object('provider', CASE WHEN v_email <> '' THEN 'email' ELSE 'phone' END))
    RETURNING id INTO v_user;
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('member-number:' || v_org.id::text));
  SELECT coalesce(max(substring(m.member_number FROM '-([0-9]+)$')::integer), 0) + 1 INTO v_next
  FROM members m WHERE m.organization_id = v_org.id;
  v_number := coalesce(v_org.org_number::text, v_org.organization_id) || '-' || v_next;
  INSERT INTO members (organization_id, member_number, first_name, last_name, email, phone_e164, phone_verified_at,
                       description, account_type, auth_user_id)
  VALUES (v_org.id, v_number, v_first, v_last, nullif(v_email, ''),
          CASE WHEN v_phone <> '' THEN '+' || v_phone END, CASE WHEN v_phone <> '' THEN now() END,
          v_description, v_type, v_user)
  RETURNING id INTO v_member;
  IF v_type = 'private' THEN
    -- Private accounts have the standard access of their shared organisation; club members get
    -- their roles from the club's member management.
    SELECT r.id INTO v_role FROM roles r WHERE r.organization_id = v_private AND r.name = 'Privat'
    ORDER BY r.created_at LIMIT 1;
    IF v_role IS NULL THEN
      INSERT INTO roles (organization_id, name, description) VALUES (v_private, 'Privat', 'Privates Konto')
      RETURNING id INTO v_role;
      INSERT INTO role_permissions (role_id, permission_id) SELECT v_role, p.id FROM permissions p WHERE p.key = 'default';
    END IF;
    INSERT INTO member_roles (member_id, role_id) VALUES (v_member, v_role);
  END IF;
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'memberId', v_member, 'memberNumber', v_number, 'email', nullif(v_email, ''), 'authUserId', v_user,
    'firstName', v_first, 'lastName', v_last));
END
$$;

-- {memberId, newPassword, requesterMemberId, requesterOrganizationId}: the requester is the
-- caller; the named requester and organisation must be the caller's member in the member's club.
CREATE OR REPLACE FUNCTION quorvel.account_update_member_password(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_member members;
  v_password text := coalesce(quorvel.account_text(p_body, 'newPassword'), '');
  v_requester text := nullif(btrim(coalesce(quorvel.account_text(p_body, 'requesterMemberId'), '')), '');
  v_org_text text := nullif(btrim(coalesce(quorvel.account_text(p_body, 'requesterOrganizationId'), '')), '');
BEGIN
  IF auth.uid() IS NULL THEN
    RETURN quorvel.account_error(401, 'Unauthorized');
  END IF;
  SELECT * INTO v_member FROM members
  WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'memberId')) AND sync_deleted_at IS NULL;
  IF v_member.id IS NULL THEN
    RETURN quorvel.account_error(404, 'Member not found');
  END IF;
  IF NOT quorvel.has_permission(v_member.organization_id, 'settings_manage_members')
     OR (v_requester IS NOT NULL
         AND storage.try_uuid(v_requester) IS DISTINCT FROM quorvel.current_member_id(v_member.organization_id))
     OR (v_org_text IS NOT NULL AND v_org_text <> v_member.organization_id::text
         AND NOT EXISTS (SELECT 1 FROM organizations o
                         WHERE o.id = v_member.organization_id AND o.organization_id = v_org_text)) THEN
    RETURN quorvel.account_error(403, 'Keine Berechtigung für das Passwort dieses Mitglieds');
  END IF;
  IF v_member.auth_user_id IS NULL THEN
    RETURN quorvel.account_error(400, 'Member does not have auth_user_id');
  END IF;
  IF length(v_password) < 8 THEN
    RETURN quorvel.account_error(400, 'Password must be at least 8 characters');
  END IF;
  UPDATE auth.users SET encrypted_password = quorvel.account_password_hash(v_password), updated_at = now()
  WHERE id = v_member.auth_user_id;
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Own contact data and its verified change.

CREATE OR REPLACE FUNCTION quorvel.account_own_member() RETURNS public.members
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT m.* FROM public.members m
  WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
  ORDER BY m.created_at LIMIT 1
$$;

CREATE OR REPLACE FUNCTION quorvel.account_get_contact() RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_user auth.users;
  v_member members := quorvel.account_own_member();
BEGIN
  SELECT * INTO v_user FROM auth.users WHERE id = auth.uid();
  IF v_user.id IS NULL THEN
    RETURN quorvel.account_error(401, 'Unauthorized');
  END IF;
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'firstName', v_member.first_name, 'lastName', v_member.last_name, 'memberNumber', v_member.member_number,
    'email', v_user.email, 'emailVerified', v_user.email_confirmed_at IS NOT NULL,
    'phone', coalesce(v_member.phone_e164, CASE WHEN v_user.phone IS NOT NULL THEN '+' || v_user.phone END),
    'phoneVerified', v_user.phone_confirmed_at IS NOT NULL, 'avatarPath', v_member.avatar_path));
END
$$;

-- {action: "start", contactType} or {action: "set_new", requestId, contactType, contact}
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
    IF EXISTS (SELECT 1 FROM contact_change_requests
               WHERE user_id = v_user.id AND created_at > now() - interval '60 seconds') THEN
      RETURN quorvel.account_error(429, 'RATE_LIMITED');
    END IF;
    v_old := CASE WHEN v_type = 'email' AND v_user.email_confirmed_at IS NOT NULL THEN v_user.email
                  WHEN v_type = 'sms' AND v_user.phone_confirmed_at IS NOT NULL THEN v_user.phone END;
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

-- {requestId, phase: "old" | "new", code}; the new phase applies the change.
CREATE OR REPLACE FUNCTION quorvel.account_verify_contact_change(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_phase text := quorvel.account_text(p_body, 'phase');
  v_row contact_change_requests;
  v_hash text;
BEGIN
  IF auth.uid() IS NULL THEN
    RETURN quorvel.account_error(401, 'Unauthorized');
  END IF;
  SELECT * INTO v_row FROM contact_change_requests
  WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'requestId')) AND user_id = auth.uid()
    AND completed_at IS NULL AND expires_at > now() FOR UPDATE;
  IF v_row.id IS NULL OR v_phase IS NULL OR v_phase NOT IN ('old', 'new') THEN
    RETURN quorvel.account_error(400, 'INVALID_CODE');
  END IF;
  IF v_row.attempts >= 5 THEN
    RETURN quorvel.account_error(429, 'RATE_LIMITED');
  END IF;
  v_hash := CASE WHEN v_phase = 'old' THEN v_row.old_code_hash ELSE v_row.new_code_hash END;
  IF v_hash IS NULL OR v_hash <> quorvel.account_code_hash(v_row.id, quorvel.account_text(p_body, 'code')) THEN
    UPDATE contact_change_requests SET attempts = attempts + 1 WHERE id = v_row.id;
    RETURN quorvel.account_error(400, 'INVALID_CODE', true);
  END IF;
  IF v_phase = 'old' THEN
    UPDATE contact_change_requests SET old_verified_at = now() WHERE id = v_row.id;
    RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
  END IF;
  IF v_row.contact_type = 'email' THEN
    IF EXISTS (SELECT 1 FROM auth.users WHERE email = v_row.new_contact AND id <> v_row.user_id) THEN
      RETURN quorvel.account_error(409, 'CONTACT_UNAVAILABLE');
    END IF;
    UPDATE auth.users SET email = v_row.new_contact, email_confirmed_at = now(), updated_at = now()
    WHERE id = v_row.user_id;
    UPDATE members SET email = v_row.new_contact WHERE auth_user_id = v_row.user_id AND sync_deleted_at IS NULL;
  ELSE
    IF EXISTS (SELECT 1 FROM auth.users WHERE phone = v_row.new_contact AND id <> v_row.user_id) THEN
      RETURN quorvel.account_error(409, 'CONTACT_UNAVAILABLE');
    END IF;
    UPDATE auth.users SET phone = v_row.new_contact, phone_confirmed_at = now(), updated_at = now()
    WHERE id = v_row.user_id;
    UPDATE members SET phone_e164 = '+' || v_row.new_contact, phone_verified_at = now()
    WHERE auth_user_id = v_row.user_id AND sync_deleted_at IS NULL;
  END IF;
  UPDATE contact_change_requests SET completed_at = now() WHERE id = v_row.id;
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Member event notifications: {type: "member_event", organizationId, organizationName, eventType,
-- memberName, triggeredByMemberId}. Only for a club of the caller; the triggering member is the
-- caller's own member there, whatever the body names.
CREATE OR REPLACE FUNCTION quorvel.account_push_notification(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_org organizations;
  v_member uuid;
  v_event text := coalesce(quorvel.account_text(p_body, 'eventType'), '');
  v_name text := btrim(coalesce(quorvel.account_text(p_body, 'memberName'), ''));
BEGIN
  IF quorvel.account_text(p_body, 'type') IS DISTINCT FROM 'member_event' OR v_event NOT IN ('member_added') THEN
    RETURN quorvel.account_error(400, 'Unsupported notification');
  END IF;
  SELECT * INTO v_org FROM organizations
  WHERE id = storage.try_uuid(v_org_text) OR (storage.try_uuid(v_org_text) IS NULL AND organization_id = v_org_text);
  v_member := quorvel.current_member_id(v_org.id);
  IF v_org.id IS NULL OR v_member IS NULL THEN
    RETURN quorvel.account_error(403, 'Not a member of this organization');
  END IF;
  PERFORM quorvel.account_send('push', 'organization:' || v_org.id::text, 'member_event:' || v_event,
                               'Neues Mitglied in ' || v_org.name || ': ' || v_name || ' (von ' || v_member::text || ')');
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

-- Only the gateway's server functions call the account procedures (the REST layer exposes no
-- quorvel procedure); the helpers, some of which hand out request rows, run for their owner only.
DO $$
DECLARE
  v_fn regprocedure;
BEGIN
  FOR v_fn IN SELECT p.oid::regprocedure FROM pg_proc p JOIN pg_namespace n ON n.oid = p.pronamespace
              WHERE n.nspname = 'quorvel' AND p.proname LIKE 'account\_%' LOOP
    EXECUTE format('REVOKE EXECUTE ON FUNCTION %s FROM PUBLIC', v_fn);
  END LOOP;
END
$$;
GRANT EXECUTE ON FUNCTION quorvel.account_start_password_reset(jsonb, text),
  quorvel.account_verify_password_reset_code(jsonb), quorvel.account_complete_password_reset(jsonb),
  quorvel.account_login_qr_code(jsonb), quorvel.account_start_registration(jsonb, text),
  quorvel.account_verify_registration_code(jsonb), quorvel.account_finalize_registration(jsonb),
  quorvel.account_create_member(jsonb), quorvel.account_update_member_password(jsonb),
  quorvel.account_get_contact(), quorvel.account_start_contact_change(jsonb),
  quorvel.account_verify_contact_change(jsonb), quorvel.account_push_notification(jsonb)
  TO anon, authenticated, service_role;
