-- ---------------------------------------------------------------------------------------------
-- Redeeming, leaving, revoking, listing the guests.
CREATE OR REPLACE FUNCTION public.redeem_game_invite_code(p_code text, p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user uuid := auth.uid();
  v_address text := left(quorvel.request_address(), 64);
  v_member uuid;
  v_code text := btrim(coalesce(p_code, ''));
  v_row public.game_invite_codes;
  v_access public.game_guest_access;
  v_limits record;
BEGIN
  IF v_user IS NULL THEN
    RAISE EXCEPTION 'Not signed in' USING ERRCODE = '42501';
  END IF;
  v_member := quorvel.own_private_member(p_member_id);
  IF v_member IS NULL THEN
    RAISE EXCEPTION 'Only your own private account can redeem an invite code' USING ERRCODE = '42501';
  END IF;

  -- One account's tries run one after the other, so parallel calls cannot pass the limit.
  PERFORM pg_advisory_xact_lock(hashtextextended('game_invite_redeem:' || v_user::text, 0));
  SELECT * INTO v_limits FROM quorvel.game_invite_redeem_limits();
  DELETE FROM quorvel.game_invite_redeem_failures WHERE failed_at < now() - v_limits.window_length;
  IF (SELECT count(*) FROM quorvel.game_invite_redeem_failures WHERE user_id = v_user) >= v_limits.max_failures
     OR (v_address <> '' AND (SELECT count(*) FROM quorvel.game_invite_redeem_failures WHERE address = v_address)
                             >= v_limits.max_address_failures) THEN
    RETURN quorvel.guest_answer(false, 'Too many attempts. Please try again later.');
  END IF;

  IF char_length(v_code) <= 64 THEN
    SELECT c.* INTO v_row FROM public.game_invite_codes c
    JOIN public.games g ON g.id = c.game_id AND g.sync_deleted_at IS NULL
    WHERE c.code = v_code AND NOT c.is_direct_invitation AND c.sync_deleted_at IS NULL
      AND c.is_active AND (c.expires_at IS NULL OR c.expires_at > now())
    FOR UPDATE OF c;
  END IF;
  IF v_row.id IS NULL THEN
    -- A switched-off or expired code tells a guesser no more than a wrong one.
    INSERT INTO quorvel.game_invite_redeem_failures (user_id, address) VALUES (v_user, v_address);
    RETURN quorvel.guest_answer(false, 'Invalid or expired invite code.');
  END IF;

  SELECT * INTO v_access FROM public.game_guest_access
   WHERE game_id = v_row.game_id AND member_id = v_member AND sync_deleted_at IS NULL;
  IF v_access.id IS NOT NULL AND v_access.revoked_at IS NOT NULL AND v_access.invite_code_id = v_row.id THEN
    -- The staff removed this guest; the same code does not bring the guest back.
    RETURN quorvel.guest_answer(false, 'Your access to this game was removed.');
  END IF;
  IF v_access.id IS NOT NULL AND v_access.is_active AND v_access.revoked_at IS NULL
     AND v_access.invite_code_id = v_row.id THEN
    RETURN quorvel.guest_answer(true, 'Already joined.', jsonb_build_object('game_id', v_row.game_id));
  END IF;
  IF v_row.uses_count >= v_row.max_uses THEN
    RETURN quorvel.guest_answer(false, 'This invite code has already been used up.');
  END IF;

  PERFORM quorvel.grant_game_guest_access(v_row, v_member);
  RETURN quorvel.guest_answer(true, 'Joined.', jsonb_build_object('game_id', v_row.game_id));
END
$$;

REVOKE ALL ON FUNCTION public.redeem_game_invite_code(p_code text, p_member_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.redeem_game_invite_code(p_code text, p_member_id uuid) TO authenticated, service_role;
