CREATE OR REPLACE FUNCTION public.get_member_role_game_scope(p_member_id uuid)
 RETURNS jsonb
 LANGUAGE plpgsql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
DECLARE
  v_org uuid;
BEGIN
  SELECT organization_id INTO v_org FROM public.members WHERE id = p_member_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL OR NOT quorvel.is_org_member(v_org) THEN
    RAISE EXCEPTION 'permission denied to read the game scope of this member' USING ERRCODE = '42501';
  END IF;
  RETURN quorvel.member_game_scope_json(p_member_id);
END
$$;

REVOKE ALL ON FUNCTION public.get_member_role_game_scope(p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.get_member_role_game_scope(p_member_id uuid) TO authenticated, service_role;
