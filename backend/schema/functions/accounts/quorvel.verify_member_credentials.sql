-- "verify-member": the member with this number (in this organisation, by UUID or text id, when
-- one is given) and its sign-in address, when the password is the member's. Unknown members and
-- wrong passwords answer alike, so the answer tells nothing about which numbers exist.
CREATE OR REPLACE FUNCTION quorvel.verify_member_credentials(p_member_number text, p_organization text, p_password text, p_address text, p_requester uuid)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
DECLARE
  v_account text := 'account:number:' || lower(btrim(coalesce(p_member_number, '')));
  v_keys text[] := quorvel.credential_keys(v_account, p_address, p_requester);
  v_wait integer := quorvel.credential_lock_seconds(v_keys);
  v_member public.members;
  v_count integer;
  v_email text;
BEGIN
  IF v_wait > 0 THEN
    RETURN jsonb_build_object('locked', true, 'retryAfterSeconds', v_wait);
  END IF;
  SELECT count(*) INTO v_count FROM public.members m
  WHERE m.member_number = btrim(p_member_number) AND m.sync_deleted_at IS NULL AND m.auth_user_id IS NOT NULL
    AND (coalesce(btrim(p_organization), '') = '' OR m.organization_id::text = lower(btrim(p_organization))
         OR m.organization_id IN (SELECT o.id FROM public.organizations o
                                  WHERE o.organization_id = btrim(p_organization) AND o.sync_deleted_at IS NULL));
  IF v_count = 1 THEN
    SELECT m.* INTO v_member FROM public.members m
    WHERE m.member_number = btrim(p_member_number) AND m.sync_deleted_at IS NULL AND m.auth_user_id IS NOT NULL
      AND (coalesce(btrim(p_organization), '') = '' OR m.organization_id::text = lower(btrim(p_organization))
           OR m.organization_id IN (SELECT o.id FROM public.organizations o
                                    WHERE o.organization_id = btrim(p_organization) AND o.sync_deleted_at IS NULL));
  END IF;
  IF v_count <> 1 OR quorvel.password_user(v_member.auth_user_id, p_password) IS NULL THEN
    PERFORM quorvel.credential_record_failure(v_keys);
    RETURN jsonb_build_object('success', false, 'error', 'Ungültige Anmeldedaten');
  END IF;
  PERFORM quorvel.credential_record_success(v_account);
  SELECT u.email INTO v_email FROM auth.users u WHERE u.id = v_member.auth_user_id;
  RETURN jsonb_build_object('success', true, 'member', quorvel.member_login_json(v_member, v_email));
END
$$;

REVOKE ALL ON FUNCTION quorvel.verify_member_credentials(p_member_number text, p_organization text, p_password text, p_address text, p_requester uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.verify_member_credentials(p_member_number text, p_organization text, p_password text, p_address text, p_requester uuid) TO anon, authenticated, service_role;
