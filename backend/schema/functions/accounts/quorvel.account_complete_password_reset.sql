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

REVOKE ALL ON FUNCTION quorvel.account_complete_password_reset(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_complete_password_reset(p_body jsonb) TO anon, authenticated, service_role;
