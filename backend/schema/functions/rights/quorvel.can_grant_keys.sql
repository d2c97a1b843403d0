-- Whether the caller may hand out every key of a set in an organisation: the owner, an
-- administrator and the service role may hand out anything, everyone else only what the caller's
-- own rights already cover (after expansion, so a role never grants more than its granter has).
CREATE OR REPLACE FUNCTION quorvel.can_grant_keys(p_organization_id uuid, p_keys text[]) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member uuid;
  v_mine text[];
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN true;
  END IF;
  v_member := quorvel.current_member_id(p_organization_id);
  IF v_member IS NULL THEN
    RETURN false;
  END IF;
  IF EXISTS (SELECT 1 FROM public.members WHERE id = v_member AND quorvel.is_owner_member_number(member_number)) THEN
    RETURN true;
  END IF;
  v_mine := quorvel.effective_permission_keys(v_member);
  IF v_mine && ARRAY['admin', 'org_admin'] THEN
    RETURN true;
  END IF;
  RETURN quorvel.expand_permission_keys(p_keys) <@ v_mine;
END
$$;

REVOKE ALL ON FUNCTION quorvel.can_grant_keys(p_organization_id uuid, p_keys text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.can_grant_keys(p_organization_id uuid, p_keys text[]) TO anon, authenticated, service_role;
