-- {action: create | passwordStatus | setPassword | passwordCompleted, ...}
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
  IF v_action = 'create' THEN
    RETURN quorvel.account_create_login_qr_code(p_body);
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

REVOKE ALL ON FUNCTION quorvel.account_login_qr_code(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_login_qr_code(p_body jsonb) TO anon, authenticated, service_role;
