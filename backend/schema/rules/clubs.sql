-- public.club_brand_publications

DROP POLICY IF EXISTS club_brand_publications_read ON public.club_brand_publications;
CREATE POLICY club_brand_publications_read ON public.club_brand_publications FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR ((SELECT auth.uid()) IS NOT NULL AND is_published)
         OR organization_id IN (SELECT quorvel.my_organization_ids()));

-- A published brand is public: the start screens read it before anyone signs in.
DROP POLICY IF EXISTS club_brand_publications_public_read ON public.club_brand_publications;
CREATE POLICY club_brand_publications_public_read ON public.club_brand_publications FOR SELECT TO anon
  USING (is_published);

-- public.competitions

DROP POLICY IF EXISTS competitions_read ON public.competitions;
CREATE POLICY competitions_read ON public.competitions FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS competitions_write_insert ON public.competitions;
CREATE POLICY competitions_write_insert ON public.competitions FOR INSERT
  WITH CHECK (quorvel.may('createCompetition'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS competitions_write_update ON public.competitions;
CREATE POLICY competitions_write_update ON public.competitions FOR UPDATE
  USING (quorvel.may('createCompetition'::text, organization_id, NULL::uuid))
  WITH CHECK (quorvel.may('createCompetition'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS competitions_write_delete ON public.competitions;
CREATE POLICY competitions_write_delete ON public.competitions FOR DELETE
  USING (quorvel.may('createCompetition'::text, organization_id, NULL::uuid));

-- public.live_activity_tokens

DROP POLICY IF EXISTS live_activity_tokens_select ON public.live_activity_tokens;
CREATE POLICY live_activity_tokens_select ON public.live_activity_tokens FOR SELECT TO authenticated
  USING (user_id = (SELECT auth.uid()));

DROP POLICY IF EXISTS live_activity_tokens_insert ON public.live_activity_tokens;
CREATE POLICY live_activity_tokens_insert ON public.live_activity_tokens FOR INSERT TO authenticated
  WITH CHECK (user_id = (SELECT auth.uid())
              AND (game_id IS NULL OR game_id IN (SELECT g.id FROM public.games g WHERE g.sync_deleted_at IS NULL)));

DROP POLICY IF EXISTS live_activity_tokens_update ON public.live_activity_tokens;
CREATE POLICY live_activity_tokens_update ON public.live_activity_tokens FOR UPDATE TO authenticated
  USING (user_id = (SELECT auth.uid()))
  WITH CHECK (user_id = (SELECT auth.uid())
              AND (game_id IS NULL OR game_id IN (SELECT g.id FROM public.games g WHERE g.sync_deleted_at IS NULL)));

DROP POLICY IF EXISTS live_activity_tokens_delete ON public.live_activity_tokens;
CREATE POLICY live_activity_tokens_delete ON public.live_activity_tokens FOR DELETE TO authenticated
  USING (user_id = (SELECT auth.uid()));

-- public.member_role_game_scopes

DROP POLICY IF EXISTS member_role_game_scopes_read ON public.member_role_game_scopes;
CREATE POLICY member_role_game_scopes_read ON public.member_role_game_scopes FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR member_id IN (SELECT m.id FROM public.members m WHERE m.organization_id IN (SELECT quorvel.my_organization_ids())));

DROP POLICY IF EXISTS member_role_game_scopes_write_insert ON public.member_role_game_scopes;
CREATE POLICY member_role_game_scopes_write_insert ON public.member_role_game_scopes FOR INSERT
  WITH CHECK ((EXISTS ( SELECT 1
   FROM members m
  WHERE ((m.id = member_role_game_scopes.member_id) AND quorvel.may('procedure:set_member_role_and_game_scope'::text, m.organization_id, NULL::uuid)))));

DROP POLICY IF EXISTS member_role_game_scopes_write_update ON public.member_role_game_scopes;
CREATE POLICY member_role_game_scopes_write_update ON public.member_role_game_scopes FOR UPDATE
  USING ((EXISTS ( SELECT 1
   FROM members m
  WHERE ((m.id = member_role_game_scopes.member_id) AND quorvel.may('procedure:set_member_role_and_game_scope'::text, m.organization_id, NULL::uuid)))))
  WITH CHECK ((EXISTS ( SELECT 1
   FROM members m
  WHERE ((m.id = member_role_game_scopes.member_id) AND quorvel.may('procedure:set_member_role_and_game_scope'::text, m.organization_id, NULL::uuid)))));

DROP POLICY IF EXISTS member_role_game_scopes_write_delete ON public.member_role_game_scopes;
CREATE POLICY member_role_game_scopes_write_delete ON public.member_role_game_scopes FOR DELETE
  USING ((EXISTS ( SELECT 1
   FROM members m
  WHERE ((m.id = member_role_game_scopes.member_id) AND quorvel.may('procedure:set_member_role_and_game_scope'::text, m.organization_id, NULL::uuid)))));

-- public.member_roles

DROP POLICY IF EXISTS member_roles_read ON public.member_roles;
CREATE POLICY member_roles_read ON public.member_roles FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR member_id IN (SELECT m.id FROM public.members m WHERE m.organization_id IN (SELECT quorvel.my_organization_ids())));

DROP POLICY IF EXISTS member_roles_write_insert ON public.member_roles;
CREATE POLICY member_roles_write_insert ON public.member_roles FOR INSERT
  WITH CHECK (quorvel.may_assign_role(member_id, role_id));

DROP POLICY IF EXISTS member_roles_write_update ON public.member_roles;
CREATE POLICY member_roles_write_update ON public.member_roles FOR UPDATE
  USING (quorvel.may_assign_role(member_id, role_id)) WITH CHECK (quorvel.may_assign_role(member_id, role_id));

DROP POLICY IF EXISTS member_roles_write_delete ON public.member_roles;
CREATE POLICY member_roles_write_delete ON public.member_roles FOR DELETE
  USING (quorvel.may_assign_role(member_id, role_id));

-- public.members

-- Rules that reach their club through a parent row.
DROP POLICY IF EXISTS members_read ON public.members;
CREATE POLICY members_read ON public.members FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (auth_user_id = ( SELECT auth.uid() AS uid)) OR ((organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids)) AND (account_type <> 'private'::text))));

DROP POLICY IF EXISTS members_insert ON public.members;
CREATE POLICY members_insert ON public.members FOR INSERT
  WITH CHECK (quorvel.may('write:members'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS members_update ON public.members;
CREATE POLICY members_update ON public.members FOR UPDATE
  USING (quorvel.may('write:members'::text, organization_id, NULL::uuid))
  WITH CHECK (quorvel.may('write:members'::text, organization_id, NULL::uuid));

-- The own row: visible through members_read already; updatable here, limited by the trigger below.
DROP POLICY IF EXISTS members_update_own ON public.members;
CREATE POLICY members_update_own ON public.members FOR UPDATE TO authenticated
  USING (auth_user_id = (SELECT auth.uid()) AND sync_deleted_at IS NULL)
  WITH CHECK (auth_user_id = (SELECT auth.uid()));

DROP POLICY IF EXISTS members_system_admin_update ON public.members;
CREATE POLICY members_system_admin_update ON public.members FOR UPDATE TO authenticated
  USING ((SELECT quorvel.system_administrator_may('updateMember'))
         AND organization_id <> '00000000-0000-0000-0000-000000000000'::uuid)
  WITH CHECK ((SELECT quorvel.system_administrator_may('updateMember'))
              AND organization_id <> '00000000-0000-0000-0000-000000000000'::uuid);

DROP POLICY IF EXISTS members_system_admin_read ON public.members;
CREATE POLICY members_system_admin_read ON public.members FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.organizations

DROP POLICY IF EXISTS organizations_read ON public.organizations;
CREATE POLICY organizations_read ON public.organizations FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS organizations_update ON public.organizations;
CREATE POLICY organizations_update ON public.organizations FOR UPDATE
  USING (quorvel.may('write:organizations'::text, id, NULL::uuid))
  WITH CHECK (quorvel.may('write:organizations'::text, id, NULL::uuid));

-- The console picks the club of a code from every club.
DROP POLICY IF EXISTS organizations_system_admin_read ON public.organizations;
CREATE POLICY organizations_system_admin_read ON public.organizations FOR SELECT
  USING ((SELECT quorvel.is_system_administrator()));

DROP POLICY IF EXISTS organizations_system_admin_update ON public.organizations;
CREATE POLICY organizations_system_admin_update ON public.organizations FOR UPDATE TO authenticated
  USING ((SELECT quorvel.system_administrator_may('updateOrganization'))
         AND id <> '00000000-0000-0000-0000-000000000000'::uuid)
  WITH CHECK ((SELECT quorvel.system_administrator_may('updateOrganization'))
              AND id <> '00000000-0000-0000-0000-000000000000'::uuid);

-- public.permissions

DROP POLICY IF EXISTS permissions_read ON public.permissions;
CREATE POLICY permissions_read ON public.permissions FOR SELECT TO authenticated USING (true);

-- public.role_permissions

DROP POLICY IF EXISTS role_permissions_read ON public.role_permissions;
CREATE POLICY role_permissions_read ON public.role_permissions FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR role_id IN (SELECT r.id FROM public.roles r WHERE r.organization_id IN (SELECT quorvel.my_organization_ids())));

DROP POLICY IF EXISTS role_permissions_write_insert ON public.role_permissions;
CREATE POLICY role_permissions_write_insert ON public.role_permissions FOR INSERT
  WITH CHECK ((EXISTS ( SELECT 1
   FROM (roles r
     JOIN permissions p ON ((p.id = role_permissions.permission_id)))
  WHERE ((r.id = role_permissions.role_id) AND quorvel.may('updateRole'::text, r.organization_id, NULL::uuid) AND quorvel.can_grant_keys(r.organization_id, ARRAY[p.key])))));

DROP POLICY IF EXISTS role_permissions_write_update ON public.role_permissions;
CREATE POLICY role_permissions_write_update ON public.role_permissions FOR UPDATE
  USING ((EXISTS ( SELECT 1
   FROM roles r
  WHERE ((r.id = role_permissions.role_id) AND quorvel.may('updateRole'::text, r.organization_id, NULL::uuid) AND quorvel.can_grant_role(r.organization_id, r.id)))))
  WITH CHECK ((EXISTS ( SELECT 1
   FROM (roles r
     JOIN permissions p ON ((p.id = role_permissions.permission_id)))
  WHERE ((r.id = role_permissions.role_id) AND quorvel.may('updateRole'::text, r.organization_id, NULL::uuid) AND quorvel.can_grant_keys(r.organization_id, ARRAY[p.key])))));

DROP POLICY IF EXISTS role_permissions_write_delete ON public.role_permissions;
CREATE POLICY role_permissions_write_delete ON public.role_permissions FOR DELETE
  USING ((EXISTS ( SELECT 1
   FROM roles r
  WHERE ((r.id = role_permissions.role_id) AND quorvel.may('updateRole'::text, r.organization_id, NULL::uuid) AND quorvel.can_grant_role(r.organization_id, r.id)))));

-- public.roles

DROP POLICY IF EXISTS roles_read ON public.roles;
CREATE POLICY roles_read ON public.roles FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS roles_write_insert ON public.roles;
CREATE POLICY roles_write_insert ON public.roles FOR INSERT
  WITH CHECK (quorvel.may('createRole'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS roles_write_update ON public.roles;
CREATE POLICY roles_write_update ON public.roles FOR UPDATE
  USING (quorvel.may('createRole'::text, organization_id, NULL::uuid))
  WITH CHECK (quorvel.may('createRole'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS roles_write_delete ON public.roles;
CREATE POLICY roles_write_delete ON public.roles FOR DELETE
  USING (quorvel.may('createRole'::text, organization_id, NULL::uuid));

-- public.units

DROP POLICY IF EXISTS units_read ON public.units;
CREATE POLICY units_read ON public.units FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

-- ---------------------------------------------------------------------------------------------
-- Guests read what their game shows: its radio partners, and with the check-ins' keys the club's
-- positions, home map, coordinates and map images.
-- Written, as the live positions' guest rule, in the form the realtime feed decides for all
-- subscribers at once: the view of guest keys, the caller's member rows and the rulebook's rows
-- ("*" being any key a code grants).
DROP POLICY IF EXISTS units_guest_read ON public.units;
CREATE POLICY units_guest_read ON public.units FOR SELECT
  USING (id IN (SELECT gu.unit_id FROM public.game_units gu
                WHERE gu.game_id IN (
                  SELECT k.game_id FROM quorvel.guest_game_keys k
                  WHERE k.member_id IN (SELECT quorvel.my_member_ids())
                    AND (k.key IN (SELECT r.key FROM quorvel.action_rights r
                                   WHERE r.action = 'read:units' AND r.holder = 'guest')
                         OR EXISTS (SELECT 1 FROM quorvel.action_rights r
                                    WHERE r.action = 'read:units' AND r.holder = 'guest' AND r.key = '*')))));

DROP POLICY IF EXISTS units_write_insert ON public.units;
CREATE POLICY units_write_insert ON public.units FOR INSERT
  WITH CHECK (quorvel.may('createUnit'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS units_write_update ON public.units;
CREATE POLICY units_write_update ON public.units FOR UPDATE
  USING (quorvel.may('createUnit'::text, organization_id, NULL::uuid))
  WITH CHECK (quorvel.may('createUnit'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS units_write_delete ON public.units;
CREATE POLICY units_write_delete ON public.units FOR DELETE
  USING (quorvel.may('createUnit'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS units_system_admin_read ON public.units;
CREATE POLICY units_system_admin_read ON public.units FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));
