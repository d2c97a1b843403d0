-- Grants one guest access through a code row, reusing a switched-off row of the same guest.
CREATE OR REPLACE FUNCTION quorvel.grant_game_guest_access(p_code public.game_invite_codes, p_member_id uuid)
RETURNS void
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  UPDATE public.game_guest_access
     SET invite_code_id = p_code.id, is_active = true, revoked_at = NULL, joined_at = now(), granted_at = now()
   WHERE game_id = p_code.game_id AND member_id = p_member_id AND sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    INSERT INTO public.game_guest_access (organization_id, game_id, invite_code_id, member_id)
    VALUES (p_code.organization_id, p_code.game_id, p_code.id, p_member_id);
  END IF;
  UPDATE public.game_invite_codes SET uses_count = uses_count + 1 WHERE id = p_code.id;
END
$$;

REVOKE ALL ON FUNCTION quorvel.grant_game_guest_access(p_code public.game_invite_codes, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
