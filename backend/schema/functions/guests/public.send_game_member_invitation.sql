CREATE OR REPLACE FUNCTION public.send_game_member_invitation(p_game_id uuid, p_invited_member_id uuid,
                                                              p_permissions jsonb, p_message text,
                                                              p_expires_at timestamptz) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_game public.games;
  v_message text := nullif(btrim(coalesce(p_message, '')), '');
  v_existing public.game_member_invitations;
  v_code_id uuid;
  v_id uuid;
BEGIN
  IF NOT coalesce(quorvel.may('procedure:send_game_member_invitation', NULL, p_game_id), false) THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
  END IF;
  SELECT * INTO v_game FROM public.games WHERE id = p_game_id AND sync_deleted_at IS NULL;
  IF p_permissions IS NULL OR NOT quorvel.guest_permissions_valid(p_permissions) THEN
    RETURN quorvel.guest_answer(false, 'Invalid guest permissions.');
  END IF;
  IF char_length(v_message) > 500 THEN
    RETURN quorvel.guest_answer(false, 'The message is too long.');
  END IF;
  IF p_expires_at IS NOT NULL AND p_expires_at <= now() THEN
    RETURN quorvel.guest_answer(false, 'The expiry lies in the past.');
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_invited_member_id AND m.account_type = 'private' AND m.sync_deleted_at IS NULL) THEN
    RETURN quorvel.guest_answer(false, 'Private account not found.');
  END IF;

  -- One invitation per member and game: a pending one is not sent twice, an answered one is sent anew.
  PERFORM pg_advisory_xact_lock(hashtextextended('game_member_invitation:' || p_game_id::text || ':'
                                                 || p_invited_member_id::text, 0));
  SELECT * INTO v_existing FROM public.game_member_invitations
   WHERE game_id = p_game_id AND invited_member_id = p_invited_member_id AND sync_deleted_at IS NULL;
  IF v_existing.id IS NOT NULL AND v_existing.status = 'pending'
     AND (v_existing.expires_at IS NULL OR v_existing.expires_at > now()) THEN
    RETURN quorvel.guest_answer(false, 'This private account already has an open invitation for this game.');
  END IF;
  IF EXISTS (SELECT 1 FROM public.game_guest_access a
             WHERE a.game_id = p_game_id AND a.member_id = p_invited_member_id AND a.is_active
               AND a.revoked_at IS NULL AND a.sync_deleted_at IS NULL) THEN
    RETURN quorvel.guest_answer(false, 'This private account already takes part in this game.');
  END IF;

  INSERT INTO public.game_invite_codes (organization_id, game_id, code, max_uses, permissions,
                                        is_direct_invitation, created_by_member_id, expires_at)
  VALUES (v_game.organization_id, p_game_id, 'direct-' || replace(gen_random_uuid()::text, '-', ''), 1,
          p_permissions, true, quorvel.current_member_id(v_game.organization_id), p_expires_at)
  RETURNING id INTO v_code_id;
  IF v_existing.id IS NOT NULL THEN
    UPDATE public.game_invite_codes SET is_active = false WHERE id = v_existing.invite_code_id;
    UPDATE public.game_member_invitations
       SET status = 'pending', invite_code_id = v_code_id, message = v_message, expires_at = p_expires_at,
           invited_by_member_id = quorvel.current_member_id(v_game.organization_id), accepted_at = NULL,
           declined_at = NULL, revoked_at = NULL, created_at = now()
     WHERE id = v_existing.id
    RETURNING id INTO v_id;
  ELSE
    INSERT INTO public.game_member_invitations (organization_id, game_id, invited_member_id, invited_by_member_id,
                                                invite_code_id, message, expires_at)
    VALUES (v_game.organization_id, p_game_id, p_invited_member_id,
            quorvel.current_member_id(v_game.organization_id), v_code_id, v_message, p_expires_at)
    RETURNING id INTO v_id;
  END IF;
  RETURN quorvel.guest_answer(true, 'Invitation sent.',
                              jsonb_build_object('invitation_id', v_id, 'organization_id', v_game.organization_id));
END
$$;

REVOKE ALL ON FUNCTION public.send_game_member_invitation(p_game_id uuid, p_invited_member_id uuid, p_permissions jsonb, p_message text, p_expires_at timestamptz) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.send_game_member_invitation(p_game_id uuid, p_invited_member_id uuid, p_permissions jsonb, p_message text, p_expires_at timestamptz) TO authenticated, service_role;
