-- The system administrator corrects clubs and people from the console: a club's name,
-- abbreviation, e-mail address and responsible person, a member's e-mail address and phone
-- number, and the removal of a member. The rulebook names it as a holder of these actions, and
-- the rules below ask the rulebook. The system organisation and its members stay out of reach, as
-- they stay out of the console's lists.

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('updateOrganization', 'system_admin', ''),
  ('updateMember', 'system_admin', ''),
  ('deleteMember', 'system_admin', ''),
  ('procedure:delete_member', 'system_admin', '');

-- Whether the caller is the system administrator and the rulebook lets it do the action.
CREATE OR REPLACE FUNCTION quorvel.system_administrator_may(p_action text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT quorvel.is_system_administrator() AND quorvel.action_held_by(p_action, 'system_admin')
$$;
REVOKE EXECUTE ON FUNCTION quorvel.system_administrator_may(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.system_administrator_may(text) TO anon, authenticated, service_role;

CREATE POLICY organizations_system_admin_update ON public.organizations FOR UPDATE TO authenticated
  USING ((SELECT quorvel.system_administrator_may('updateOrganization'))
         AND id <> '00000000-0000-0000-0000-000000000000'::uuid)
  WITH CHECK ((SELECT quorvel.system_administrator_may('updateOrganization'))
              AND id <> '00000000-0000-0000-0000-000000000000'::uuid);

CREATE POLICY members_system_admin_update ON public.members FOR UPDATE TO authenticated
  USING ((SELECT quorvel.system_administrator_may('updateMember'))
         AND organization_id <> '00000000-0000-0000-0000-000000000000'::uuid)
  WITH CHECK ((SELECT quorvel.system_administrator_may('updateMember'))
              AND organization_id <> '00000000-0000-0000-0000-000000000000'::uuid);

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
  IF NOT (auth.role() = 'service_role' OR quorvel.has_permission(v_member.organization_id, 'settings_manage_members')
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
