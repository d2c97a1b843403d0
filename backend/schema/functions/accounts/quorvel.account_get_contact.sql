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
    'email', CASE WHEN NOT quorvel.account_is_sign_in_only_email(v_user.email) THEN v_user.email END,
    'emailVerified', v_user.email_confirmed_at IS NOT NULL AND NOT quorvel.account_is_sign_in_only_email(v_user.email),
    'phone', coalesce(v_member.phone_e164, CASE WHEN v_user.phone IS NOT NULL THEN '+' || v_user.phone END),
    'phoneVerified', v_user.phone_confirmed_at IS NOT NULL, 'avatarPath', v_member.avatar_path));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_get_contact() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_get_contact() TO anon, authenticated, service_role;
