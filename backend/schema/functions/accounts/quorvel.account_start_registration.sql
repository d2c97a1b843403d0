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

REVOKE ALL ON FUNCTION quorvel.account_start_registration(p_body jsonb, p_address text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_start_registration(p_body jsonb, p_address text) TO anon, authenticated, service_role;
