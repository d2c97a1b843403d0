CREATE OR REPLACE FUNCTION quorvel.member_login_json(p_member public.members, p_login_email text) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT jsonb_build_object('id', p_member.id, 'organization_id', p_member.organization_id,
                            'member_number', p_member.member_number, 'account_type', p_member.account_type,
                            'login_email', p_login_email, 'auth_email', p_login_email, 'email', p_member.email,
                            'auth_user_id', p_member.auth_user_id)
$$;
