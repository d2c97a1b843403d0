-- Removes a guest, or withdraws the direct invitation of a member: the invitation is revoked,
-- its code row switched off and any access it gave ends.
CREATE OR REPLACE FUNCTION public.revoke_game_guest_access(p_game_id uuid, p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_changed integer := 0;
  v_count integer;
BEGIN
  IF NOT coalesce(quorvel.may('procedure:revoke_game_guest_access', NULL, p_game_id), false) THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
  END IF;
  UPDATE public.game_guest_access SET is_active = false, revoked_at = now()
   WHERE game_id = p_game_id AND member_id = p_member_id AND revoked_at IS NULL AND sync_deleted_at IS NULL;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  v_changed := v_changed + v_count;
  UPDATE public.game_invite_codes c SET is_active = false
   FROM public.game_member_invitations i
   WHERE i.game_id = p_game_id AND i.invited_member_id = p_member_id AND i.status IN ('pending', 'accepted')
     AND i.sync_deleted_at IS NULL AND c.id = i.invite_code_id;
  UPDATE public.game_member_invitations SET status = 'revoked', revoked_at = now()
   WHERE game_id = p_game_id AND invited_member_id = p_member_id AND status IN ('pending', 'accepted')
     AND sync_deleted_at IS NULL;
  GET DIAGNOSTICS v_count = ROW_COUNT;
  v_changed := v_changed + v_count;
  IF v_changed = 0 THEN
    RETURN quorvel.guest_answer(false, 'No guest access to this game.');
  END IF;
  RETURN quorvel.guest_answer(true, 'Access removed.');
END
$$;

REVOKE ALL ON FUNCTION public.revoke_game_guest_access(p_game_id uuid, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.revoke_game_guest_access(p_game_id uuid, p_member_id uuid) TO authenticated, service_role;
