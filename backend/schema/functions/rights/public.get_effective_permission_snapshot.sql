-- The permission snapshot a device keeps of its own member: the effective keys, the number of the
-- member's roles (no role at all means basic access on the device), the organisation and number
-- for owner detection, and a revision of the answer. Only members of the calling account are
-- answered; any other member id is refused, so nobody learns another member's rights. Revoked
-- assignments stay as tombstones and count for nothing.
CREATE OR REPLACE FUNCTION public.get_effective_permission_snapshot(p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members;
  v_keys text[];
  v_roles integer;
BEGIN
  SELECT m.* INTO v_member FROM public.members m
  WHERE m.id = p_member_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
    AND m.sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'permission snapshot not available' USING ERRCODE = '42501';
  END IF;
  v_keys := quorvel.effective_permission_keys(v_member.id);
  SELECT count(*) INTO v_roles
  FROM public.member_roles mr JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
  WHERE mr.member_id = v_member.id AND mr.sync_deleted_at IS NULL;
  RETURN jsonb_build_object(
    'revision', md5(array_to_string(v_keys, ',') || '|' || v_roles::text),
    'permissions', to_jsonb(v_keys),
    'role_count', v_roles,
    'organization_id', v_member.organization_id,
    'member_number', v_member.member_number);
END
$$;

REVOKE ALL ON FUNCTION public.get_effective_permission_snapshot(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.get_effective_permission_snapshot(p_member_id uuid) TO anon, authenticated, service_role;
