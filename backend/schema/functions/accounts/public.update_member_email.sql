-- Changes the sign-in e-mail of a member's user (the server function "update-member-email").
-- Allowed for the member's own user and for members who manage the organisation's members.
CREATE OR REPLACE FUNCTION public.update_member_email(p_member_id uuid, p_new_email text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members%ROWTYPE;
  v_email text := lower(btrim(coalesce(p_new_email, '')));
  v_own boolean;
BEGIN
  SELECT * INTO v_member FROM public.members WHERE id = p_member_id AND sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Member not found' USING ERRCODE = 'P0002';
  END IF;
  v_own := v_member.auth_user_id IS NOT NULL AND v_member.auth_user_id = auth.uid();
  IF NOT (v_own OR quorvel.is_system_administrator() OR quorvel.is_service_admin()
          OR (coalesce(quorvel.may('write:members', v_member.organization_id, NULL), false)
              AND NOT quorvel.account_reaches_beyond_club(v_member.auth_user_id, v_member.organization_id))) THEN
    RAISE EXCEPTION 'permission denied to change the e-mail of this member' USING ERRCODE = '42501';
  END IF;
  IF v_email = '' THEN
    RAISE EXCEPTION 'Email is required' USING ERRCODE = '22023';
  END IF;
  IF v_email ~ '[[:cntrl:]]' THEN
    RAISE EXCEPTION 'Unable to validate email address: invalid format' USING ERRCODE = '22023';
  END IF;
  IF v_member.auth_user_id IS NULL THEN
    RAISE EXCEPTION 'Member does not have auth_user_id' USING ERRCODE = 'P0001';
  END IF;
  IF EXISTS (SELECT 1 FROM auth.users WHERE email = v_email AND id <> v_member.auth_user_id) THEN
    RAISE EXCEPTION 'A user with this email address has already been registered' USING ERRCODE = '23505';
  END IF;
  UPDATE auth.users SET email = v_email, updated_at = now() WHERE id = v_member.auth_user_id;
  UPDATE public.members SET email = btrim(p_new_email) WHERE id = p_member_id;
  RETURN jsonb_build_object('success', true, 'memberId', p_member_id, 'email', v_email);
END
$$;

REVOKE ALL ON FUNCTION public.update_member_email(p_member_id uuid, p_new_email text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.update_member_email(p_member_id uuid, p_new_email text) TO authenticated, service_role;
