-- The private account an e-mail address or the number after "999-" names, for the staff of the
-- game only; the address is not handed back.
CREATE OR REPLACE FUNCTION public.resolve_private_game_invite_target(p_game_id uuid, p_identifier text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_identifier text := btrim(coalesce(p_identifier, ''));
  v_member public.members;
  v_user uuid := auth.uid();
BEGIN
  IF NOT coalesce(quorvel.may('procedure:resolve_private_game_invite_target', NULL, p_game_id), false) THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
  END IF;
  IF v_user IS NOT NULL THEN
    -- One account's look-ups one after the other, so two at once cannot both pass the count.
    PERFORM pg_advisory_xact_lock(hashtextextended('private_account_lookups:' || v_user::text, 0));
    DELETE FROM quorvel.private_account_lookups WHERE user_id = v_user AND looked_up_at < now() - interval '1 hour';
    IF (SELECT count(*) FROM quorvel.private_account_lookups WHERE user_id = v_user)
       >= quorvel.private_lookups_per_hour() THEN
      RAISE EXCEPTION 'Too many private account look-ups' USING ERRCODE = 'PT429', HINT = 'RATE_LIMITED';
    END IF;
    INSERT INTO quorvel.private_account_lookups (user_id) VALUES (v_user);
  END IF;
  IF char_length(v_identifier) BETWEEN 1 AND 254 AND position('@' IN v_identifier) > 0 THEN
    SELECT * INTO v_member FROM public.members m
     WHERE lower(m.email) = lower(v_identifier) AND m.account_type = 'private' AND m.sync_deleted_at IS NULL
     ORDER BY m.created_at LIMIT 1;
  ELSIF v_identifier ~ '^[0-9]{1,12}$' THEN
    SELECT * INTO v_member FROM public.members m
     WHERE m.member_number = '999-' || v_identifier AND m.account_type = 'private' AND m.sync_deleted_at IS NULL
     ORDER BY m.created_at LIMIT 1;
  END IF;
  IF v_member.id IS NULL THEN
    RETURN quorvel.guest_answer(false, 'Private account not found.');
  END IF;
  RETURN quorvel.guest_answer(true, 'Found.', jsonb_build_object(
    'member_id', v_member.id, 'member_number', v_member.member_number,
    'first_name', v_member.first_name, 'last_name', v_member.last_name));
END
$$;

REVOKE ALL ON FUNCTION public.resolve_private_game_invite_target(p_game_id uuid, p_identifier text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.resolve_private_game_invite_target(p_game_id uuid, p_identifier text) TO authenticated, service_role;
