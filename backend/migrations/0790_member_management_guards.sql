-- Member management: the one-time sign-in code an administrator shows as a QR code, and the
-- club's first member (its founding administrator, "<club>-1") kept from being demoted, deleted
-- or taken over by whoever manages members.

INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('procedure:create_login_qr_code', 'procedure', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('procedure:create_login_qr_code', 'role', 'settings_manage_members'),
  ('procedure:create_login_qr_code', 'role', 'settings_manage_roles');

-- A one-time sign-in code of a member: only the hash of its secret is kept.
CREATE TABLE quorvel.login_qr_codes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  organization_id uuid NOT NULL,
  token_hash text NOT NULL,
  requires_password_change boolean NOT NULL DEFAULT false,
  created_by uuid,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  consumed_at timestamptz
);
CREATE INDEX login_qr_codes_member ON quorvel.login_qr_codes (member_id);
REVOKE ALL ON quorvel.login_qr_codes FROM PUBLIC, anon, authenticated;

-- Whether a member is the club's founding administrator.
CREATE OR REPLACE FUNCTION quorvel.is_founding_member(p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_member_id AND quorvel.is_owner_member_number(m.member_number))
$$;

-- Whether the caller may act for a member's sign-in (a new password, a sign-in code): the right to
-- manage members, and for an administrator or the owner also the right to grant "admin".
CREATE OR REPLACE FUNCTION quorvel.may_act_for_sign_in_of(p_member public.members, p_action text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.may(p_action, p_member.organization_id, NULL)
         AND (NOT quorvel.member_administers(p_member.id)
              OR quorvel.can_grant_keys(p_member.organization_id, ARRAY['admin']))
$$;

-- The founding administrator keeps its role: nobody changes its roles from a client.
CREATE OR REPLACE FUNCTION quorvel.may_change_roles_of(p_organization_id uuid, p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.has_any_permission(p_organization_id, '{settings_manage_roles,settings_manage_members}')
         AND NOT quorvel.is_founding_member(p_member_id)
         AND (NOT quorvel.member_administers(p_member_id) OR quorvel.can_grant_keys(p_organization_id, ARRAY['admin']))
$$;

-- Removing a member: as before, and never the founding administrator except by the service.
CREATE OR REPLACE FUNCTION public.delete_member(p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members%ROWTYPE;
BEGIN
  SELECT * INTO v_member FROM public.members WHERE id = p_member_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Member not found' USING ERRCODE = 'P0002';
  END IF;
  IF NOT (auth.role() = 'service_role' OR quorvel.has_permission(v_member.organization_id, 'settings_manage_members')) THEN
    RAISE EXCEPTION 'permission denied to delete this member' USING ERRCODE = '42501';
  END IF;
  IF v_member.sync_deleted_at IS NOT NULL THEN
    RETURN jsonb_build_object('success', true, 'memberId', p_member_id, 'alreadyDeleted', true);
  END IF;
  IF auth.role() IS DISTINCT FROM 'service_role' AND quorvel.is_owner_member_number(v_member.member_number) THEN
    RAISE EXCEPTION 'the founding administrator cannot be deleted' USING ERRCODE = '42501';
  END IF;
  IF (quorvel.is_owner_member_number(v_member.member_number)
      OR quorvel.effective_permission_keys(v_member.id) && ARRAY['admin', 'org_admin'])
     AND NOT quorvel.can_grant_keys(v_member.organization_id, ARRAY['admin']) THEN
    RAISE EXCEPTION 'permission denied to delete an administrator' USING ERRCODE = '42501';
  END IF;
  DELETE FROM public.member_roles WHERE member_id = p_member_id;
  DELETE FROM public.member_role_game_scopes WHERE member_id = p_member_id;
  UPDATE public.members SET sync_deleted_at = now(), auth_user_id = NULL WHERE id = p_member_id;
  IF v_member.auth_user_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.members WHERE auth_user_id = v_member.auth_user_id AND sync_deleted_at IS NULL) THEN
    DELETE FROM auth.users WHERE id = v_member.auth_user_id;
  END IF;
  RETURN jsonb_build_object('success', true, 'memberId', p_member_id);
END
$$;

-- A member's new password set by whoever manages members: an administrator's or the owner's only
-- by one who may grant "admin", so that managing members does not take over the club.
CREATE OR REPLACE FUNCTION quorvel.account_update_member_password(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_member members;
  v_password text := coalesce(quorvel.account_text(p_body, 'newPassword'), '');
  v_requester text := nullif(btrim(coalesce(quorvel.account_text(p_body, 'requesterMemberId'), '')), '');
  v_org_text text := nullif(btrim(coalesce(quorvel.account_text(p_body, 'requesterOrganizationId'), '')), '');
BEGIN
  IF auth.uid() IS NULL THEN
    RETURN quorvel.account_error(401, 'Unauthorized');
  END IF;
  SELECT * INTO v_member FROM members
  WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'memberId')) AND sync_deleted_at IS NULL;
  IF v_member.id IS NULL THEN
    RETURN quorvel.account_error(404, 'Member not found');
  END IF;
  IF NOT quorvel.has_permission(v_member.organization_id, 'settings_manage_members')
     OR (quorvel.member_administers(v_member.id)
         AND NOT quorvel.can_grant_keys(v_member.organization_id, ARRAY['admin']))
     OR (v_requester IS NOT NULL
         AND storage.try_uuid(v_requester) IS DISTINCT FROM quorvel.current_member_id(v_member.organization_id))
     OR (v_org_text IS NOT NULL AND v_org_text <> v_member.organization_id::text
         AND NOT EXISTS (SELECT 1 FROM organizations o
                         WHERE o.id = v_member.organization_id AND o.organization_id = v_org_text)) THEN
    RETURN quorvel.account_error(403, 'Keine Berechtigung für das Passwort dieses Mitglieds');
  END IF;
  IF v_member.auth_user_id IS NULL THEN
    RETURN quorvel.account_error(400, 'Member does not have auth_user_id');
  END IF;
  IF length(v_password) < 8 THEN
    RETURN quorvel.account_error(400, 'Password must be at least 8 characters');
  END IF;
  UPDATE auth.users SET encrypted_password = quorvel.account_password_hash(v_password), updated_at = now()
  WHERE id = v_member.auth_user_id;
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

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
REVOKE EXECUTE ON FUNCTION quorvel.account_create_login_qr_code(jsonb) FROM PUBLIC, anon, authenticated;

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

REVOKE EXECUTE ON FUNCTION quorvel.is_founding_member(uuid), quorvel.may_act_for_sign_in_of(public.members, text)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION quorvel.is_founding_member(uuid), quorvel.may_act_for_sign_in_of(public.members, text)
  TO authenticated, service_role;

-- Per-game access is served by this backend for every member, so choosing "selected games" is
-- offered also to a member who has all games today.
CREATE OR REPLACE FUNCTION quorvel.member_game_scope_json(p_member_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT jsonb_build_object(
    'member_id', p_member_id,
    'role_id', coalesce(s.role_id, (SELECT mr.role_id FROM public.member_roles mr
                                     WHERE mr.member_id = p_member_id AND mr.sync_deleted_at IS NULL
                                     ORDER BY mr.created_at LIMIT 1)),
    'scope_mode', coalesce(s.scope_mode, 'all'),
    'game_ids', CASE WHEN s.scope_mode = 'selected' THEN to_jsonb(s.game_ids) ELSE '[]'::jsonb END,
    'selected_enabled', true,
    'supported', true)
  FROM (SELECT 1) AS one
  LEFT JOIN public.member_role_game_scopes s ON s.member_id = p_member_id
$$;
