-- Removing a member: as before, and also by the system administrator, never a member of the system
-- organisation. The founding administrator and the club's administrators keep their guards.
CREATE OR REPLACE FUNCTION public.delete_member(p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members%ROWTYPE;
BEGIN
  SELECT * INTO v_member FROM public.members WHERE id = p_member_id;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Member not found' USING ERRCODE = 'P0002';
  END IF;
  IF NOT (auth.role() = 'service_role' OR coalesce(quorvel.may('procedure:delete_member', v_member.organization_id, NULL), false)
          OR (quorvel.system_administrator_may('procedure:delete_member')
              AND v_member.organization_id <> '00000000-0000-0000-0000-000000000000'::uuid)) THEN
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

REVOKE ALL ON FUNCTION public.delete_member(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.delete_member(p_member_id uuid) TO authenticated, service_role;
