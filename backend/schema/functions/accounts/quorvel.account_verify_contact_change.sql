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

REVOKE ALL ON FUNCTION quorvel.account_verify_contact_change(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_verify_contact_change(p_body jsonb) TO anon, authenticated, service_role;
