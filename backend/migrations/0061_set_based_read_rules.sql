-- Read rules written over sets: the caller's clubs, games and member rows are computed once per
-- statement (an uncorrelated IN (SELECT ...) over a STABLE function becomes one hashed lookup),
-- instead of nested helper calls for every row read. Visibility is the same as before: members
-- of a club read its rows, the service role reads everything.

-- The clubs where the caller has a live member row.
CREATE OR REPLACE FUNCTION quorvel.my_organization_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT DISTINCT m.organization_id FROM public.members m
  WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
$$;

-- The caller's own member rows (in any club, tombstones included as the consent rules had them).
CREATE OR REPLACE FUNCTION quorvel.my_member_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT m.id FROM public.members m WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
$$;

-- The games of those clubs.
CREATE OR REPLACE FUNCTION quorvel.my_game_ids() RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT g.id FROM public.games g WHERE g.organization_id IN (SELECT quorvel.my_organization_ids())
$$;

REVOKE EXECUTE ON FUNCTION quorvel.my_organization_ids(), quorvel.my_member_ids(), quorvel.my_game_ids() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.my_organization_ids(), quorvel.my_member_ids(), quorvel.my_game_ids()
  TO anon, authenticated, service_role;

-- Replaces one SELECT rule. p_kind: 'org' (p_column holds a club id) or 'game' (a game id).
CREATE OR REPLACE FUNCTION quorvel.replace_read_rule(p_table regclass, p_policy text, p_kind text, p_column text)
RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_set text := CASE p_kind WHEN 'org' THEN 'quorvel.my_organization_ids()' WHEN 'game' THEN 'quorvel.my_game_ids()' END;
BEGIN
  IF v_set IS NULL THEN
    RAISE EXCEPTION 'unknown rule kind %', p_kind;
  END IF;
  EXECUTE format('DROP POLICY IF EXISTS %I ON %s', p_policy, p_table);
  EXECUTE format('CREATE POLICY %I ON %s FOR SELECT USING ((SELECT auth.role()) = ''service_role'' OR %I IN (SELECT %s))',
                 p_policy, p_table, p_column, v_set);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.replace_read_rule(regclass, text, text, text) FROM PUBLIC;

SELECT quorvel.replace_read_rule(t::regclass, p, k, c) FROM (VALUES
  ('public.organizations', 'organizations_read', 'org', 'id'),
  ('public.roles', 'roles_read', 'org', 'organization_id'),
  ('public.game_seasons', 'game_seasons_read', 'org', 'organization_id'),
  ('public.competitions', 'competitions_read', 'org', 'organization_id'),
  ('public.units', 'units_read', 'org', 'organization_id'),
  ('public.radio_partner_layouts', 'radio_partner_layouts_read', 'org', 'organization_id'),
  ('public.games', 'games_read', 'org', 'organization_id'),
  ('public.stadium_locations', 'stadium_locations_read', 'org', 'organization_id'),
  ('public.game_ties', 'game_ties_read', 'org', 'organization_id'),
  ('public.organization_legal_document_acceptances', 'org_acceptances_read', 'org', 'organization_id'),
  ('public.organization_legal_consent_log', 'org_consent_log_read', 'org', 'organization_id'),
  ('public.stadium_maps', 'stadium_maps_read', 'org', 'organization_id'),
  ('public.position_coordinates', 'position_coordinates_read', 'org', 'map_id'),
  ('public.member_gameday_presence', 'member_gameday_presence_read', 'org', 'organization_id'),
  ('public.position_checkins', 'position_checkins_read', 'game', 'game_id'),
  ('public.position_checkin_logs', 'position_checkin_logs_read', 'game', 'game_id'),
  ('public.game_logs', 'game_logs_read', 'game', 'game_id'),
  ('public.game_units', 'game_units_read', 'game', 'game_id'),
  ('public.game_unit_layouts', 'game_unit_layouts_read', 'game', 'game_id'),
  ('public.game_chat_messages', 'game_chat_messages_read', 'game', 'game_id'),
  ('public.game_stadium_maps', 'game_stadium_maps_read', 'game', 'game_id'),
  ('public.member_live_locations', 'member_live_locations_read', 'game', 'game_id')
) AS rules (t, p, k, c);

-- Rules that reach their club through a parent row.
DROP POLICY members_read ON public.members;
CREATE POLICY members_read ON public.members FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR auth_user_id = (SELECT auth.uid())
         OR organization_id IN (SELECT quorvel.my_organization_ids()));

DROP POLICY role_permissions_read ON public.role_permissions;
CREATE POLICY role_permissions_read ON public.role_permissions FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR role_id IN (SELECT r.id FROM public.roles r WHERE r.organization_id IN (SELECT quorvel.my_organization_ids())));

DROP POLICY member_roles_read ON public.member_roles;
CREATE POLICY member_roles_read ON public.member_roles FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR member_id IN (SELECT m.id FROM public.members m WHERE m.organization_id IN (SELECT quorvel.my_organization_ids())));

DROP POLICY member_role_game_scopes_read ON public.member_role_game_scopes;
CREATE POLICY member_role_game_scopes_read ON public.member_role_game_scopes FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR member_id IN (SELECT m.id FROM public.members m WHERE m.organization_id IN (SELECT quorvel.my_organization_ids())));

DROP POLICY radio_partner_layout_units_read ON public.radio_partner_layout_units;
CREATE POLICY radio_partner_layout_units_read ON public.radio_partner_layout_units FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR layout_id IN (SELECT l.id FROM public.radio_partner_layouts l
                          WHERE l.organization_id IN (SELECT quorvel.my_organization_ids())));

DROP POLICY game_log_audio_read ON public.game_log_audio;
CREATE POLICY game_log_audio_read ON public.game_log_audio FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR game_log_id IN (SELECT l.id FROM public.game_logs l WHERE l.game_id IN (SELECT quorvel.my_game_ids())));

DROP POLICY game_chat_read_status_read ON public.game_chat_read_status;
CREATE POLICY game_chat_read_status_read ON public.game_chat_read_status FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR message_id IN (SELECT c.id FROM public.game_chat_messages c WHERE c.game_id IN (SELECT quorvel.my_game_ids())));

DROP POLICY game_stadium_map_positions_read ON public.game_stadium_map_positions;
CREATE POLICY game_stadium_map_positions_read ON public.game_stadium_map_positions FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR game_stadium_map_id IN (SELECT m.id FROM public.game_stadium_maps m
                                    WHERE m.game_id IN (SELECT quorvel.my_game_ids())));

-- Private tasks keep their per-row check (creator, assignee, administrators); the others are
-- visible to the game's club as a set.
DROP POLICY game_todos_read ON public.game_todos;
CREATE POLICY game_todos_read ON public.game_todos FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR (game_id IN (SELECT quorvel.my_game_ids())
             AND (NOT is_private OR quorvel.can_see_game_todo(game_id, is_private, created_by_member_id,
                                                              assigned_member_id))));

DROP POLICY member_acceptances_own ON public.member_legal_document_acceptances;
CREATE POLICY member_acceptances_own ON public.member_legal_document_acceptances FOR ALL
  USING ((SELECT auth.role()) = 'service_role' OR member_id IN (SELECT quorvel.my_member_ids()))
  WITH CHECK ((SELECT auth.role()) = 'service_role' OR member_id IN (SELECT quorvel.my_member_ids()));
DROP POLICY member_consent_log_read ON public.member_legal_document_consent_log;
CREATE POLICY member_consent_log_read ON public.member_legal_document_consent_log FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR member_id IN (SELECT quorvel.my_member_ids()));

DROP FUNCTION quorvel.replace_read_rule(regclass, text, text, text);
