-- ---------------------------------------------------------------------------------------------
-- The one question: may the caller do the action in a club (p_game_id NULL) or in one of its
-- games? As a guest by the action's guest keys in that game; as the system administration where it
-- holds the action; as a member within its game scope, by every member where the action is every
-- member's, else by the action's role keys (a write without the keys that only read, the owner's
-- own keys for the owner alone).
CREATE OR REPLACE FUNCTION quorvel.may(p_action text, p_organization_id uuid, p_game_id uuid) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid := p_organization_id;
  v_writes boolean;
  v_member public.members;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN true;
  END IF;
  SELECT a.writes INTO v_writes FROM quorvel.actions a WHERE a.action = p_action;
  IF NOT FOUND THEN
    RETURN false;
  END IF;
  IF quorvel.action_held_by(p_action, 'system_admin') AND quorvel.is_system_administrator() THEN
    RETURN true;
  END IF;
  IF p_game_id IS NOT NULL THEN
    IF EXISTS (SELECT 1 FROM quorvel.my_guest_game_keys() k
               WHERE k.game_id = p_game_id AND k.key = ANY (quorvel.action_guest_keys(p_action))) THEN
      RETURN true;
    END IF;
    SELECT g.organization_id INTO v_org FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL;
  END IF;
  IF v_org IS NULL THEN
    RETURN false;
  END IF;
  SELECT * INTO v_member FROM public.members WHERE id = quorvel.current_member_id(v_org);
  IF v_member.id IS NULL THEN
    RETURN false;
  END IF;
  IF p_game_id IS NOT NULL AND EXISTS (
       SELECT 1 FROM public.member_role_game_scopes s
       WHERE s.member_id = v_member.id AND s.scope_mode <> 'all' AND NOT coalesce(p_game_id = ANY (s.game_ids), false)) THEN
    RETURN false;
  END IF;
  IF quorvel.action_held_by(p_action, 'member') THEN
    RETURN true;
  END IF;
  IF quorvel.action_held_by(p_action, 'owner') AND NOT quorvel.is_owner_member_number(v_member.member_number) THEN
    RETURN false;
  END IF;
  RETURN quorvel.keys_grant_any(CASE WHEN v_writes THEN quorvel.writing_permission_keys(v_member.id)
                                     ELSE quorvel.effective_permission_keys(v_member.id) END,
                                quorvel.action_role_keys(p_action), v_member.member_number);
END
$$;

REVOKE ALL ON FUNCTION quorvel.may(p_action text, p_organization_id uuid, p_game_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.may(p_action text, p_organization_id uuid, p_game_id uuid) TO anon, authenticated, service_role;
