-- Whether the caller may write with any of the keys in a club (p_game_id NULL) or in one of its
-- games, the member's game scope included.
CREATE OR REPLACE FUNCTION quorvel.may_write_with_any(p_organization_id uuid, p_game_id uuid, p_keys text[])
RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid := p_organization_id;
  v_member public.members;
  v_scope public.member_role_game_scopes;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN true;
  END IF;
  IF p_game_id IS NOT NULL THEN
    SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id AND sync_deleted_at IS NULL;
  END IF;
  IF v_org IS NULL THEN
    RETURN false;
  END IF;
  SELECT * INTO v_member FROM public.members WHERE id = quorvel.current_member_id(v_org);
  IF v_member.id IS NULL
     OR NOT quorvel.keys_grant_any(quorvel.writing_permission_keys(v_member.id), p_keys, v_member.member_number) THEN
    RETURN false;
  END IF;
  IF p_game_id IS NULL THEN
    RETURN true;
  END IF;
  SELECT * INTO v_scope FROM public.member_role_game_scopes WHERE member_id = v_member.id;
  RETURN NOT FOUND OR v_scope.scope_mode = 'all' OR p_game_id = ANY (v_scope.game_ids);
END
$$;

REVOKE ALL ON FUNCTION quorvel.may_write_with_any(p_organization_id uuid, p_game_id uuid, p_keys text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.may_write_with_any(p_organization_id uuid, p_game_id uuid, p_keys text[]) TO anon, authenticated, service_role;
