-- Finding a private account to invite answers the confirmation's needs only (id, number, names)
-- and only a limited number of times per signed-in account and hour, so the staff of a game cannot
-- walk the private accounts' numbers. Every look-up counts, found or not.

CREATE OR REPLACE FUNCTION quorvel.private_lookups_per_hour() RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT 30
$$;

CREATE TABLE quorvel.private_account_lookups (
  id bigserial PRIMARY KEY,
  user_id uuid NOT NULL,
  looked_up_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX private_account_lookups_user_idx ON quorvel.private_account_lookups (user_id, looked_up_at);
REVOKE ALL ON quorvel.private_account_lookups FROM PUBLIC;
REVOKE ALL ON SEQUENCE quorvel.private_account_lookups_id_seq FROM PUBLIC;

CREATE OR REPLACE FUNCTION public.resolve_private_game_invite_target(p_game_id uuid, p_identifier text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_identifier text := btrim(coalesce(p_identifier, ''));
  v_member public.members;
  v_user uuid := auth.uid();
BEGIN
  IF NOT quorvel.may_manage_game_guests(p_game_id) THEN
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
