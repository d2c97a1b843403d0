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
    -- A sign-in-only address reaches nobody: adding a first e-mail starts at the new address.
    v_old := CASE WHEN v_type = 'email' AND v_user.email_confirmed_at IS NOT NULL
                       AND NOT quorvel.account_is_sign_in_only_email(v_user.email) THEN v_user.email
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

REVOKE ALL ON FUNCTION quorvel.account_start_contact_change(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_start_contact_change(p_body jsonb) TO anon, authenticated, service_role;
