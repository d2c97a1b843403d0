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

REVOKE ALL ON FUNCTION quorvel.account_verify_password_reset_code(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_verify_password_reset_code(p_body jsonb) TO anon, authenticated, service_role;
