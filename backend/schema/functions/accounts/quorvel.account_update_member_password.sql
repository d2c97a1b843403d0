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
  IF NOT coalesce(quorvel.may('write:members', v_member.organization_id, NULL), false)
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

REVOKE ALL ON FUNCTION quorvel.account_update_member_password(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_update_member_password(p_body jsonb) TO anon, authenticated, service_role;
