-- "login-member": whether the password is the user's and the user still has the expected member
-- (and organisation, number and account type), without creating a session.
CREATE OR REPLACE FUNCTION quorvel.login_member_credentials(p_email text, p_password text, p_member_id text, p_organization text, p_member_number text, p_account_type text, p_address text, p_requester uuid)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
DECLARE
  v_account text := 'account:email:' || lower(btrim(coalesce(p_email, '')));
  v_keys text[] := quorvel.credential_keys(v_account, p_address, p_requester);
  v_wait integer := quorvel.credential_lock_seconds(v_keys);
  v_user uuid;
  v_org uuid;
  v_member public.members;
BEGIN
  IF v_wait > 0 THEN
    RETURN jsonb_build_object('locked', true, 'retryAfterSeconds', v_wait);
  END IF;
  SELECT quorvel.password_user(u.id, p_password) INTO v_user FROM auth.users u
  WHERE u.email = lower(btrim(coalesce(p_email, '')));
  IF v_user IS NULL THEN
    PERFORM quorvel.credential_record_failure(v_keys);
    RETURN jsonb_build_object('success', false, 'error', 'Ungültige Anmeldedaten');
  END IF;
  PERFORM quorvel.credential_record_success(v_account);
  IF coalesce(btrim(p_organization), '') <> '' THEN
    SELECT o.id INTO v_org FROM public.organizations o
    WHERE (o.id::text = lower(btrim(p_organization)) OR o.organization_id = btrim(p_organization))
      AND o.sync_deleted_at IS NULL
    ORDER BY (o.id::text = lower(btrim(p_organization))) DESC LIMIT 1;
    IF v_org IS NULL THEN
      RETURN jsonb_build_object('success', false, 'error', 'Organization not found');
    END IF;
  END IF;
  SELECT m.* INTO v_member FROM public.members m
  WHERE m.auth_user_id = v_user AND m.sync_deleted_at IS NULL
    AND (coalesce(btrim(p_member_id), '') = '' OR m.id::text = lower(btrim(p_member_id)))
    AND (v_org IS NULL OR m.organization_id = v_org)
    AND (coalesce(btrim(p_member_number), '') = '' OR m.member_number = btrim(p_member_number))
    AND (coalesce(btrim(p_account_type), '') = '' OR m.account_type = btrim(p_account_type))
  ORDER BY m.created_at LIMIT 1;
  IF v_member.id IS NULL THEN
    RETURN jsonb_build_object('success', false, 'error', 'Member not found for this auth user');
  END IF;
  RETURN jsonb_build_object('success', true, 'member', quorvel.member_login_json(v_member, lower(btrim(p_email))));
END
$$;

REVOKE ALL ON FUNCTION quorvel.login_member_credentials(p_email text, p_password text, p_member_id text, p_organization text, p_member_number text, p_account_type text, p_address text, p_requester uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.login_member_credentials(p_email text, p_password text, p_member_id text, p_organization text, p_member_number text, p_account_type text, p_address text, p_requester uuid) TO anon, authenticated, service_role;
