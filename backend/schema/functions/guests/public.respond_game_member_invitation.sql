CREATE OR REPLACE FUNCTION public.respond_game_member_invitation(p_invitation_id uuid, p_accept boolean) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_invitation public.game_member_invitations;
  v_code public.game_invite_codes;
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION 'Not signed in' USING ERRCODE = '42501';
  END IF;
  SELECT * INTO v_invitation FROM public.game_member_invitations i
   WHERE i.id = p_invitation_id AND i.sync_deleted_at IS NULL
     AND quorvel.own_private_member(i.invited_member_id) IS NOT NULL
   FOR UPDATE;
  IF v_invitation.id IS NULL THEN
    RETURN quorvel.guest_answer(false, 'Invitation not found.');
  END IF;
  IF v_invitation.status <> 'pending' THEN
    RETURN quorvel.guest_answer(false, 'This invitation has already been answered or withdrawn.');
  END IF;
  IF v_invitation.expires_at IS NOT NULL AND v_invitation.expires_at <= now() THEN
    UPDATE public.game_member_invitations SET status = 'expired' WHERE id = v_invitation.id;
    RETURN quorvel.guest_answer(false, 'This invitation has expired.');
  END IF;
  IF NOT coalesce(p_accept, false) THEN
    UPDATE public.game_member_invitations SET status = 'declined', declined_at = now() WHERE id = v_invitation.id;
    UPDATE public.game_invite_codes SET is_active = false WHERE id = v_invitation.invite_code_id;
    RETURN quorvel.guest_answer(true, 'Invitation declined.', jsonb_build_object('game_id', v_invitation.game_id));
  END IF;
  SELECT c.* INTO v_code FROM public.game_invite_codes c
  JOIN public.games g ON g.id = c.game_id AND g.sync_deleted_at IS NULL
   WHERE c.id = v_invitation.invite_code_id AND c.is_active AND c.sync_deleted_at IS NULL;
  IF v_code.id IS NULL THEN
    RETURN quorvel.guest_answer(false, 'This invitation is no longer valid.');
  END IF;
  UPDATE public.game_member_invitations SET status = 'accepted', accepted_at = now() WHERE id = v_invitation.id;
  PERFORM quorvel.grant_game_guest_access(v_code, v_invitation.invited_member_id);
  RETURN quorvel.guest_answer(true, 'Invitation accepted.', jsonb_build_object('game_id', v_invitation.game_id));
END
$$;

REVOKE ALL ON FUNCTION public.respond_game_member_invitation(p_invitation_id uuid, p_accept boolean) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.respond_game_member_invitation(p_invitation_id uuid, p_accept boolean) TO authenticated, service_role;
