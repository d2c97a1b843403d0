-- {action: create, memberId, requiresPasswordChange}: a code valid once for five minutes. The
-- acting member and its rights come from the session.
CREATE OR REPLACE FUNCTION quorvel.account_create_login_qr_code(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_member members;
  v_token text := encode(extensions.gen_random_bytes(32), 'hex');
  v_id uuid := gen_random_uuid();
  v_expires timestamptz := now() + interval '5 minutes';
  v_requires boolean := coalesce((p_body ->> 'requiresPasswordChange')::boolean, false);
BEGIN
  SELECT * INTO v_member FROM members
  WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'memberId')) AND sync_deleted_at IS NULL;
  IF v_member.id IS NULL THEN
    RETURN quorvel.account_answer(404, jsonb_build_object('success', false, 'code', 'LOGIN_QR_MEMBER_NOT_FOUND',
                                                          'error', 'Member not found'));
  END IF;
  IF NOT quorvel.may_act_for_sign_in_of(v_member, 'procedure:create_login_qr_code') THEN
    RETURN quorvel.account_answer(403, jsonb_build_object('success', false, 'code', 'LOGIN_QR_FORBIDDEN',
                                                          'error', 'Not allowed'));
  END IF;
  IF v_member.auth_user_id IS NULL THEN
    RETURN quorvel.account_answer(400, jsonb_build_object('success', false, 'code', 'LOGIN_QR_NO_ACCOUNT',
                                                          'error', 'Member has no sign-in'));
  END IF;
  INSERT INTO login_qr_codes (id, member_id, organization_id, token_hash, requires_password_change, created_by,
                              expires_at)
  VALUES (v_id, v_member.id, v_member.organization_id, encode(sha256(convert_to(v_token, 'UTF8')), 'hex'),
          v_requires, quorvel.current_member_id(v_member.organization_id), v_expires);
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'success', true,
    'qrPayload', 'qorv-login:' || v_id::text || ':' || v_token,
    'expiresAt', to_char(v_expires AT TIME ZONE 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.MS"Z"'),
    'requiresPasswordChange', v_requires));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_create_login_qr_code(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
