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

REVOKE ALL ON FUNCTION quorvel.account_start_password_reset(p_body jsonb, p_address text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_start_password_reset(p_body jsonb, p_address text) TO anon, authenticated, service_role;
