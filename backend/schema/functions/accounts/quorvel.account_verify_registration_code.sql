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

REVOKE ALL ON FUNCTION quorvel.account_verify_registration_code(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_verify_registration_code(p_body jsonb) TO anon, authenticated, service_role;
