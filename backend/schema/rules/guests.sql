-- public.game_guest_access

DROP POLICY IF EXISTS game_guest_access_own_read ON public.game_guest_access;
CREATE POLICY game_guest_access_own_read ON public.game_guest_access FOR SELECT
  USING (member_id IN (SELECT quorvel.my_member_ids()));

DROP POLICY IF EXISTS game_guest_access_read ON public.game_guest_access;
CREATE POLICY game_guest_access_read ON public.game_guest_access FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:guest_access'::text) AS my_game_ids_for))));

-- public.game_invite_codes

-- ---------------------------------------------------------------------------------------------
-- Read and write rules, one per command.
DROP POLICY IF EXISTS game_invite_codes_staff_read ON public.game_invite_codes;
CREATE POLICY game_invite_codes_staff_read ON public.game_invite_codes FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:invite_codes'::text) AS my_game_ids_for))));

DROP POLICY IF EXISTS game_invite_codes_guest_read ON public.game_invite_codes;
CREATE POLICY game_invite_codes_guest_read ON public.game_invite_codes FOR SELECT
  USING (id IN (SELECT quorvel.my_guest_code_ids()));

DROP POLICY IF EXISTS game_invite_codes_staff_insert ON public.game_invite_codes;
CREATE POLICY game_invite_codes_staff_insert ON public.game_invite_codes FOR INSERT
  WITH CHECK (((NOT is_direct_invitation) AND quorvel.may('write:game_invite_codes'::text, NULL::uuid, game_id)));

DROP POLICY IF EXISTS game_invite_codes_staff_update ON public.game_invite_codes;
CREATE POLICY game_invite_codes_staff_update ON public.game_invite_codes FOR UPDATE
  USING (((NOT is_direct_invitation) AND quorvel.may('write:game_invite_codes'::text, NULL::uuid, game_id)))
  WITH CHECK (((NOT is_direct_invitation) AND quorvel.may('write:game_invite_codes'::text, NULL::uuid, game_id)));

DROP POLICY IF EXISTS game_invite_codes_staff_delete ON public.game_invite_codes;
CREATE POLICY game_invite_codes_staff_delete ON public.game_invite_codes FOR DELETE
  USING (((NOT is_direct_invitation) AND quorvel.may('write:game_invite_codes'::text, NULL::uuid, game_id)));

-- public.game_member_invitations

DROP POLICY IF EXISTS game_member_invitations_own_read ON public.game_member_invitations;
CREATE POLICY game_member_invitations_own_read ON public.game_member_invitations FOR SELECT
  USING (invited_member_id IN (SELECT quorvel.my_member_ids()));

DROP POLICY IF EXISTS game_member_invitations_read ON public.game_member_invitations;
CREATE POLICY game_member_invitations_read ON public.game_member_invitations FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:member_invitations'::text) AS my_game_ids_for))));
