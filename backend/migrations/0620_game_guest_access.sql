-- Guest access of private accounts to single games: invite codes the staff hand out, direct
-- invitations of one private account, and the accesses both give. Every change of an access goes
-- through the procedures below, which take the acting account from the session; the code rows
-- themselves are written by the staff of the game over REST under the rules below. Codes are
-- secrets: only the staff read them, and a guest reads only the code rows of its own accesses.

-- ---------------------------------------------------------------------------------------------
-- Columns.
ALTER TABLE public.game_invite_codes
  ADD COLUMN IF NOT EXISTS max_uses integer NOT NULL DEFAULT 1 CHECK (max_uses BETWEEN 1 AND 10000),
  ADD COLUMN IF NOT EXISTS uses_count integer NOT NULL DEFAULT 0 CHECK (uses_count >= 0),
  ADD COLUMN IF NOT EXISTS is_direct_invitation boolean NOT NULL DEFAULT false,
  ADD CONSTRAINT game_invite_codes_code_length CHECK (char_length(code) BETWEEN 1 AND 64);

ALTER TABLE public.game_guest_access
  ADD COLUMN IF NOT EXISTS joined_at timestamptz NOT NULL DEFAULT now();
-- One live access per guest and game; leaving and revoking switch it off instead of adding rows.
CREATE UNIQUE INDEX IF NOT EXISTS game_guest_access_one_per_member ON public.game_guest_access (game_id, member_id)
  WHERE sync_deleted_at IS NULL AND member_id IS NOT NULL;

-- The invitation names the member it is for as the client reads it.
ALTER TABLE public.game_member_invitations RENAME COLUMN member_id TO invited_member_id;
ALTER TABLE public.game_member_invitations
  RENAME CONSTRAINT game_member_invitations_member_id_fkey TO game_member_invitations_invited_member_id_fkey;
DROP TRIGGER tombstone_reuse ON public.game_member_invitations;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_member_invitations
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_id', 'invited_member_id');
ALTER TABLE public.game_member_invitations DROP CONSTRAINT game_member_invitations_status_check;
ALTER TABLE public.game_member_invitations
  ADD CONSTRAINT game_member_invitations_status_check
    CHECK (status IN ('pending', 'accepted', 'declined', 'revoked', 'expired')),
  ADD COLUMN IF NOT EXISTS invite_code_id uuid
    CONSTRAINT game_member_invitations_invite_code_id_fkey REFERENCES public.game_invite_codes (id) ON DELETE SET NULL,
  ADD COLUMN IF NOT EXISTS message text CHECK (char_length(message) <= 500),
  ADD COLUMN IF NOT EXISTS expires_at timestamptz,
  ADD COLUMN IF NOT EXISTS accepted_at timestamptz,
  ADD COLUMN IF NOT EXISTS declined_at timestamptz,
  ADD COLUMN IF NOT EXISTS revoked_at timestamptz;
CREATE INDEX IF NOT EXISTS game_member_invitations_invited_idx ON public.game_member_invitations (invited_member_id)
  WHERE sync_deleted_at IS NULL;

-- ---------------------------------------------------------------------------------------------
-- The caller's sets, for the read rules.

-- Games whose guest access the caller manages: the game's settings or data right, within the
-- member's game scope.
CREATE OR REPLACE FUNCTION quorvel.my_guest_staff_game_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT g.id FROM public.games g
  WHERE g.organization_id IN (SELECT quorvel.my_organization_ids()) AND g.sync_deleted_at IS NULL
    AND (quorvel.has_game_permission(g.id, 'game_manage_settings')
         OR quorvel.has_game_permission(g.id, 'game_manage_data'))
$$;

-- The code rows behind the caller's own live accesses.
CREATE OR REPLACE FUNCTION quorvel.my_guest_code_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT a.invite_code_id FROM public.game_guest_access a
  WHERE a.member_id IN (SELECT quorvel.my_member_ids()) AND a.invite_code_id IS NOT NULL
    AND a.sync_deleted_at IS NULL
$$;

-- The games the caller takes part in as a guest: an active access whose code (redeemed or behind
-- an accepted invitation) is live, active and not expired, or an invitation still to answer.
CREATE OR REPLACE FUNCTION quorvel.my_guest_game_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT a.game_id FROM public.game_guest_access a
  JOIN public.game_invite_codes c ON c.id = a.invite_code_id AND c.game_id = a.game_id
  WHERE a.member_id IN (SELECT quorvel.my_member_ids())
    AND a.is_active AND a.revoked_at IS NULL AND a.sync_deleted_at IS NULL
    AND c.is_active AND c.sync_deleted_at IS NULL AND (c.expires_at IS NULL OR c.expires_at > now())
  UNION
  SELECT i.game_id FROM public.game_member_invitations i
  WHERE i.invited_member_id IN (SELECT quorvel.my_member_ids()) AND i.status = 'pending'
    AND i.sync_deleted_at IS NULL AND (i.expires_at IS NULL OR i.expires_at > now())
$$;

REVOKE EXECUTE ON FUNCTION quorvel.my_guest_staff_game_ids(), quorvel.my_guest_code_ids(),
  quorvel.my_guest_game_ids() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_staff_game_ids(), quorvel.my_guest_code_ids(),
  quorvel.my_guest_game_ids() TO anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Read and write rules, one per command.
DROP POLICY game_invite_codes_read ON public.game_invite_codes;
CREATE POLICY game_invite_codes_staff_read ON public.game_invite_codes FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR game_id IN (SELECT quorvel.my_guest_staff_game_ids()));
CREATE POLICY game_invite_codes_guest_read ON public.game_invite_codes FOR SELECT
  USING (id IN (SELECT quorvel.my_guest_code_ids()));
CREATE POLICY game_invite_codes_staff_insert ON public.game_invite_codes FOR INSERT
  WITH CHECK (NOT is_direct_invitation AND game_id IN (SELECT quorvel.my_guest_staff_game_ids()));
CREATE POLICY game_invite_codes_staff_update ON public.game_invite_codes FOR UPDATE
  USING (NOT is_direct_invitation AND game_id IN (SELECT quorvel.my_guest_staff_game_ids()))
  WITH CHECK (NOT is_direct_invitation AND game_id IN (SELECT quorvel.my_guest_staff_game_ids()));
CREATE POLICY game_invite_codes_staff_delete ON public.game_invite_codes FOR DELETE
  USING (NOT is_direct_invitation AND game_id IN (SELECT quorvel.my_guest_staff_game_ids()));
-- The uses are counted by redeeming only; the club and the author come from the game and session.
REVOKE INSERT, UPDATE ON public.game_invite_codes FROM anon, authenticated;
GRANT INSERT (game_id, code, max_uses, permissions), UPDATE (max_uses, permissions, is_active, updated_at)
  ON public.game_invite_codes TO authenticated;

CREATE POLICY game_guest_access_own_read ON public.game_guest_access FOR SELECT
  USING (member_id IN (SELECT quorvel.my_member_ids()));
REVOKE INSERT, UPDATE, DELETE ON public.game_guest_access FROM anon, authenticated;

CREATE POLICY game_member_invitations_own_read ON public.game_member_invitations FOR SELECT
  USING (invited_member_id IN (SELECT quorvel.my_member_ids()));
REVOKE INSERT, UPDATE, DELETE ON public.game_member_invitations FROM anon, authenticated;

CREATE POLICY games_guest_read ON public.games FOR SELECT
  USING (id IN (SELECT quorvel.my_guest_game_ids()));

-- ---------------------------------------------------------------------------------------------
-- Code rows: the club and author from the game and session, known keys with boolean values
-- only, and at most 3 codes per game (direct-invitation rows apart), counted under a lock per game
-- so that two inserts at once cannot pass the limit.
CREATE OR REPLACE FUNCTION quorvel.guest_permissions_valid(p_permissions jsonb) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_typeof(p_permissions) = 'object'
     AND NOT EXISTS (SELECT 1 FROM jsonb_each(p_permissions) e
                     WHERE NOT (e.key = ANY (quorvel.guest_permission_keys())) OR jsonb_typeof(e.value) <> 'boolean')
$$;

CREATE OR REPLACE FUNCTION quorvel.game_invite_code_checks() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
BEGIN
  SELECT g.organization_id INTO v_org FROM public.games g WHERE g.id = NEW.game_id AND g.sync_deleted_at IS NULL;
  IF v_org IS NULL THEN
    RAISE EXCEPTION 'Unknown game' USING ERRCODE = '23503';
  END IF;
  IF auth.role() IS NOT DISTINCT FROM 'authenticated' THEN
    IF NOT quorvel.guest_permissions_valid(NEW.permissions) THEN
      RAISE EXCEPTION 'Invalid guest permissions' USING ERRCODE = '22023';
    END IF;
  END IF;
  IF TG_OP = 'INSERT' THEN
    NEW.organization_id := v_org;
    NEW.created_by_member_id := coalesce(quorvel.current_member_id(v_org), NEW.created_by_member_id);
    IF NOT NEW.is_direct_invitation THEN
      PERFORM pg_advisory_xact_lock(hashtextextended('game_invite_codes:' || NEW.game_id::text, 0));
      IF (SELECT count(*) FROM public.game_invite_codes c
          WHERE c.game_id = NEW.game_id AND NOT c.is_direct_invitation AND c.sync_deleted_at IS NULL) >= 3 THEN
        RAISE EXCEPTION 'Maximum of 3 invite codes already exists for this game.' USING ERRCODE = '23514';
      END IF;
    END IF;
  ELSIF NEW.game_id IS DISTINCT FROM OLD.game_id OR NEW.organization_id IS DISTINCT FROM OLD.organization_id THEN
    RAISE EXCEPTION 'A code stays with its game' USING ERRCODE = '42501';
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.game_invite_code_checks() FROM PUBLIC;
CREATE TRIGGER guest_code_checks BEFORE INSERT OR UPDATE OF game_id, organization_id, permissions
  ON public.game_invite_codes FOR EACH ROW EXECUTE FUNCTION quorvel.game_invite_code_checks();

-- ---------------------------------------------------------------------------------------------
-- Helpers of the procedures.

-- The caller's live private member row with this id, or null: a member id of someone else's
-- account, or of a club account, is nobody's here.
CREATE OR REPLACE FUNCTION quorvel.own_private_member(p_member_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT m.id FROM public.members m
  WHERE m.id = p_member_id AND auth.uid() IS NOT NULL AND m.auth_user_id = auth.uid()
    AND m.account_type = 'private' AND m.sync_deleted_at IS NULL
$$;

CREATE OR REPLACE FUNCTION quorvel.may_manage_game_guests(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role' OR p_game_id IN (SELECT quorvel.my_guest_staff_game_ids())
$$;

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

-- (failures an account may make, failures from one address, how long they count).
CREATE OR REPLACE FUNCTION quorvel.game_invite_redeem_limits(OUT max_failures integer, OUT max_address_failures integer,
                                                             OUT window_length interval)
LANGUAGE sql IMMUTABLE AS $$
  SELECT 10, 30, interval '15 minutes'
$$;

CREATE TABLE quorvel.game_invite_redeem_failures (
  id bigserial PRIMARY KEY,
  user_id uuid NOT NULL,
  address text NOT NULL,
  failed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);
CREATE INDEX game_invite_redeem_failures_user_idx ON quorvel.game_invite_redeem_failures (user_id, failed_at);
CREATE INDEX game_invite_redeem_failures_address_idx ON quorvel.game_invite_redeem_failures (address, failed_at);
REVOKE ALL ON quorvel.game_invite_redeem_failures FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION quorvel.guest_answer(p_success boolean, p_message text, p_extra jsonb DEFAULT '{}')
RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('success', p_success, 'message', p_message) || p_extra
$$;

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

CREATE OR REPLACE FUNCTION public.leave_game_guest_access(p_game_id uuid, p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member uuid;
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION 'Not signed in' USING ERRCODE = '42501';
  END IF;
  v_member := quorvel.own_private_member(p_member_id);
  IF v_member IS NULL THEN
    RAISE EXCEPTION 'Only your own private account can leave a game' USING ERRCODE = '42501';
  END IF;
  UPDATE public.game_guest_access SET is_active = false
   WHERE game_id = p_game_id AND member_id = v_member AND is_active AND sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    RETURN quorvel.guest_answer(false, 'No guest access to this game.');
  END IF;
  RETURN quorvel.guest_answer(true, 'Game removed.');
END
$$;

-- Removes a guest, or withdraws the direct invitation of a member: the invitation is revoked,
-- its code row switched off and any access it gave ends.
CREATE OR REPLACE FUNCTION public.revoke_game_guest_access(p_game_id uuid, p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_changed integer := 0;
  v_count integer;
BEGIN
  IF NOT quorvel.may_manage_game_guests(p_game_id) THEN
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

CREATE OR REPLACE FUNCTION public.list_game_guest_accesses(p_game_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT quorvel.may_manage_game_guests(p_game_id) THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
  END IF;
  RETURN coalesce((
    SELECT jsonb_agg(jsonb_build_object(
             'member_id', m.id, 'member_number', m.member_number, 'first_name', m.first_name,
             'last_name', m.last_name, 'email', m.email, 'invite_code_id', c.id,
             'code', CASE WHEN c.is_direct_invitation THEN '' ELSE c.code END,
             'is_direct_invitation', c.is_direct_invitation, 'joined_at', a.joined_at,
             'permissions', c.permissions) ORDER BY a.joined_at DESC)
    FROM public.game_guest_access a
    JOIN public.members m ON m.id = a.member_id AND m.sync_deleted_at IS NULL
    JOIN public.game_invite_codes c ON c.id = a.invite_code_id AND c.sync_deleted_at IS NULL
    WHERE a.game_id = p_game_id AND a.is_active AND a.revoked_at IS NULL AND a.sync_deleted_at IS NULL), '[]'::jsonb);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- Direct invitations.

-- One invitation row in the shape the client reads: the row, both members, the club, the
-- permissions of its code row and the game.
CREATE OR REPLACE FUNCTION quorvel.game_member_invitation_json(p_invitation public.game_member_invitations)
RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT to_jsonb(p_invitation)
    || jsonb_build_object(
         'invited_member', (SELECT jsonb_build_object('first_name', m.first_name, 'last_name', m.last_name,
                                                      'member_number', m.member_number, 'email', m.email)
                            FROM public.members m WHERE m.id = p_invitation.invited_member_id),
         'invited_by_member', (SELECT jsonb_build_object('first_name', m.first_name, 'last_name', m.last_name,
                                                         'member_number', m.member_number)
                               FROM public.members m WHERE m.id = p_invitation.invited_by_member_id),
         'organization', (SELECT jsonb_build_object('name', o.name, 'organization_id', o.organization_id)
                          FROM public.organizations o WHERE o.id = p_invitation.organization_id),
         'invite_code', (SELECT jsonb_build_object('permissions', c.permissions)
                         FROM public.game_invite_codes c WHERE c.id = p_invitation.invite_code_id),
         'game', (SELECT to_jsonb(g) FROM public.games g WHERE g.id = p_invitation.game_id))
$$;
REVOKE EXECUTE ON FUNCTION quorvel.game_member_invitation_json(public.game_member_invitations) FROM PUBLIC;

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
  IF NOT quorvel.may_manage_game_guests(p_game_id) THEN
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

-- The private account an e-mail address or the number after "999-" names, for the staff of the
-- game only; the address is not handed back.
CREATE OR REPLACE FUNCTION public.resolve_private_game_invite_target(p_game_id uuid, p_identifier text) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_identifier text := btrim(coalesce(p_identifier, ''));
  v_member public.members;
BEGIN
  IF NOT quorvel.may_manage_game_guests(p_game_id) THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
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

CREATE OR REPLACE FUNCTION public.list_my_game_member_invitations(p_member_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF quorvel.own_private_member(p_member_id) IS NULL THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
  END IF;
  RETURN coalesce((SELECT jsonb_agg(quorvel.game_member_invitation_json(i) ORDER BY i.created_at DESC)
                   FROM public.game_member_invitations i
                   WHERE i.invited_member_id = p_member_id AND i.sync_deleted_at IS NULL), '[]'::jsonb);
END
$$;

CREATE OR REPLACE FUNCTION public.list_game_member_invitations(p_game_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT quorvel.may_manage_game_guests(p_game_id) THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
  END IF;
  RETURN coalesce((SELECT jsonb_agg(quorvel.game_member_invitation_json(i) ORDER BY i.created_at DESC)
                   FROM public.game_member_invitations i
                   WHERE i.game_id = p_game_id AND i.sync_deleted_at IS NULL), '[]'::jsonb);
END
$$;

REVOKE EXECUTE ON FUNCTION quorvel.own_private_member(uuid), quorvel.may_manage_game_guests(uuid),
  quorvel.grant_game_guest_access(public.game_invite_codes, uuid) FROM PUBLIC;
REVOKE EXECUTE ON FUNCTION
  public.redeem_game_invite_code(text, uuid), public.leave_game_guest_access(uuid, uuid),
  public.revoke_game_guest_access(uuid, uuid), public.list_game_guest_accesses(uuid),
  public.send_game_member_invitation(uuid, uuid, jsonb, text, timestamptz),
  public.resolve_private_game_invite_target(uuid, text), public.respond_game_member_invitation(uuid, boolean),
  public.list_my_game_member_invitations(uuid), public.list_game_member_invitations(uuid)
  FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION
  public.redeem_game_invite_code(text, uuid), public.leave_game_guest_access(uuid, uuid),
  public.revoke_game_guest_access(uuid, uuid), public.list_game_guest_accesses(uuid),
  public.send_game_member_invitation(uuid, uuid, jsonb, text, timestamptz),
  public.resolve_private_game_invite_target(uuid, text), public.respond_game_member_invitation(uuid, boolean),
  public.list_my_game_member_invitations(uuid), public.list_game_member_invitations(uuid)
  TO authenticated, service_role;
