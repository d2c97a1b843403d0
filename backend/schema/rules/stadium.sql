-- public.game_stadium_map_positions

DROP POLICY IF EXISTS game_stadium_map_positions_read ON public.game_stadium_map_positions;
CREATE POLICY game_stadium_map_positions_read ON public.game_stadium_map_positions FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_stadium_map_id IN ( SELECT m.id
   FROM game_stadium_maps m
  WHERE (m.game_id IN ( SELECT quorvel.my_game_ids_for('read:checkins'::text) AS my_game_ids_for))))));

DROP POLICY IF EXISTS game_stadium_map_positions_write_insert ON public.game_stadium_map_positions;
CREATE POLICY game_stadium_map_positions_write_insert ON public.game_stadium_map_positions FOR INSERT
  WITH CHECK ((EXISTS ( SELECT 1
   FROM (game_stadium_maps m
     JOIN stadium_locations s ON (((s.id = game_stadium_map_positions.position_id) AND (s.organization_id = m.organization_id))))
  WHERE ((m.id = game_stadium_map_positions.game_stadium_map_id) AND quorvel.can_edit_game_map(m.game_id)))));

DROP POLICY IF EXISTS game_stadium_map_positions_write_update ON public.game_stadium_map_positions;
CREATE POLICY game_stadium_map_positions_write_update ON public.game_stadium_map_positions FOR UPDATE
  USING ((EXISTS ( SELECT 1
   FROM game_stadium_maps m
  WHERE ((m.id = game_stadium_map_positions.game_stadium_map_id) AND quorvel.can_edit_game_map(m.game_id)))))
  WITH CHECK ((EXISTS ( SELECT 1
   FROM (game_stadium_maps m
     JOIN stadium_locations s ON (((s.id = game_stadium_map_positions.position_id) AND (s.organization_id = m.organization_id))))
  WHERE ((m.id = game_stadium_map_positions.game_stadium_map_id) AND quorvel.can_edit_game_map(m.game_id)))));

DROP POLICY IF EXISTS game_stadium_map_positions_write_delete ON public.game_stadium_map_positions;
CREATE POLICY game_stadium_map_positions_write_delete ON public.game_stadium_map_positions FOR DELETE
  USING ((EXISTS ( SELECT 1
   FROM game_stadium_maps m
  WHERE ((m.id = game_stadium_map_positions.game_stadium_map_id) AND quorvel.can_edit_game_map(m.game_id)))));

-- public.game_stadium_maps

DROP POLICY IF EXISTS game_stadium_maps_read ON public.game_stadium_maps;
CREATE POLICY game_stadium_maps_read ON public.game_stadium_maps FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:checkins'::text) AS my_game_ids_for))));

DROP POLICY IF EXISTS game_stadium_maps_write_insert ON public.game_stadium_maps;
CREATE POLICY game_stadium_maps_write_insert ON public.game_stadium_maps FOR INSERT
  WITH CHECK ((quorvel.can_edit_game_map(game_id) AND (EXISTS ( SELECT 1
   FROM games g
  WHERE ((g.id = game_stadium_maps.game_id) AND (g.organization_id = g.organization_id))))));

DROP POLICY IF EXISTS game_stadium_maps_write_update ON public.game_stadium_maps;
CREATE POLICY game_stadium_maps_write_update ON public.game_stadium_maps FOR UPDATE
  USING (quorvel.can_edit_game_map(game_id))
  WITH CHECK ((quorvel.can_edit_game_map(game_id) AND (EXISTS ( SELECT 1
   FROM games g
  WHERE ((g.id = game_stadium_maps.game_id) AND (g.organization_id = g.organization_id))))));

DROP POLICY IF EXISTS game_stadium_maps_write_delete ON public.game_stadium_maps;
CREATE POLICY game_stadium_maps_write_delete ON public.game_stadium_maps FOR DELETE
  USING (quorvel.can_edit_game_map(game_id));

-- public.geo_stadium_maps

DROP POLICY IF EXISTS geo_stadium_maps_read ON public.geo_stadium_maps;
CREATE POLICY geo_stadium_maps_read ON public.geo_stadium_maps FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS geo_stadium_maps_guest_read ON public.geo_stadium_maps;
CREATE POLICY geo_stadium_maps_guest_read ON public.geo_stadium_maps FOR SELECT
  USING ((organization_id IN ( SELECT g.organization_id
   FROM games g
  WHERE ((g.sync_deleted_at IS NULL) AND (g.id IN ( SELECT k.game_id
           FROM quorvel.guest_game_keys k
          WHERE ((k.member_id IN ( SELECT quorvel.my_member_ids() AS my_member_ids)) AND (k.key IN ( SELECT r.key
                   FROM quorvel.action_rights r
                  WHERE ((r.action = 'read:checkins'::text) AND (r.holder = 'guest'::text)))))))))));

-- public.member_live_locations

-- Live positions: read with the right to see them, in the game scope, or as a guest whose code
-- grants it; the member's own row stays readable to it. Written as the realtime feed decides for
-- all subscribers at once: the members' set by the reading scopes, the guests' by the view of
-- guest keys and the rulebook's rows.
DROP POLICY IF EXISTS member_live_locations_read ON public.member_live_locations;
CREATE POLICY member_live_locations_read ON public.member_live_locations FOR SELECT
  USING ((SELECT auth.role()) = 'service_role' OR game_id IN (SELECT quorvel.my_game_ids_reading('read:live_locations')));

DROP POLICY IF EXISTS member_live_locations_insert ON public.member_live_locations;
CREATE POLICY member_live_locations_insert ON public.member_live_locations FOR INSERT
  WITH CHECK (quorvel.may_share_live_location(member_id, organization_id, game_id));

DROP POLICY IF EXISTS member_live_locations_update ON public.member_live_locations;
CREATE POLICY member_live_locations_update ON public.member_live_locations FOR UPDATE
  USING (quorvel.may_share_live_location(member_id, organization_id, game_id))
  WITH CHECK (quorvel.may_share_live_location(member_id, organization_id, game_id));

DROP POLICY IF EXISTS member_live_locations_delete ON public.member_live_locations;
CREATE POLICY member_live_locations_delete ON public.member_live_locations FOR DELETE
  USING (quorvel.may_share_live_location(member_id, organization_id, game_id));

-- The writer reads its own row back (an upsert meets the row it replaces), also as a guest of a
-- game whose other rows it may not see.
DROP POLICY IF EXISTS member_live_locations_own_read ON public.member_live_locations;
CREATE POLICY member_live_locations_own_read ON public.member_live_locations FOR SELECT
  USING (member_id IN (SELECT quorvel.my_member_ids()));

DROP POLICY IF EXISTS member_live_locations_guest_read ON public.member_live_locations;
CREATE POLICY member_live_locations_guest_read ON public.member_live_locations FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids())
                       AND k.key IN (SELECT r.key FROM quorvel.action_rights r
                                     WHERE r.action = 'read:live_locations' AND r.holder = 'guest')));

-- public.position_checkin_logs

DROP POLICY IF EXISTS position_checkin_logs_read ON public.position_checkin_logs;
CREATE POLICY position_checkin_logs_read ON public.position_checkin_logs FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:checkins'::text) AS my_game_ids_for))));

DROP POLICY IF EXISTS position_checkin_logs_guest_read ON public.position_checkin_logs;
CREATE POLICY position_checkin_logs_guest_read ON public.position_checkin_logs FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['stadium_view', 'stadium_edit', 'location_view', 'position_qr_checkin'])));

DROP POLICY IF EXISTS position_checkin_logs_write_insert ON public.position_checkin_logs;
CREATE POLICY position_checkin_logs_write_insert ON public.position_checkin_logs FOR INSERT
  WITH CHECK (quorvel.may('clearPositionCheckinLogs', NULL, game_id));

DROP POLICY IF EXISTS position_checkin_logs_write_update ON public.position_checkin_logs;
CREATE POLICY position_checkin_logs_write_update ON public.position_checkin_logs FOR UPDATE
  USING (quorvel.may('clearPositionCheckinLogs', NULL, game_id))
  WITH CHECK (quorvel.may('clearPositionCheckinLogs', NULL, game_id));

DROP POLICY IF EXISTS position_checkin_logs_write_delete ON public.position_checkin_logs;
CREATE POLICY position_checkin_logs_write_delete ON public.position_checkin_logs FOR DELETE
  USING (quorvel.may('clearPositionCheckinLogs', NULL, game_id));

-- public.position_checkins

DROP POLICY IF EXISTS position_checkins_read ON public.position_checkins;
CREATE POLICY position_checkins_read ON public.position_checkins FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (game_id IN ( SELECT quorvel.my_game_ids_for('read:checkins'::text) AS my_game_ids_for))));

DROP POLICY IF EXISTS position_checkins_guest_read ON public.position_checkins;
CREATE POLICY position_checkins_guest_read ON public.position_checkins FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['stadium_view', 'stadium_edit', 'location_view', 'position_qr_checkin'])));

DROP POLICY IF EXISTS position_checkins_write_insert ON public.position_checkins;
CREATE POLICY position_checkins_write_insert ON public.position_checkins FOR INSERT
  WITH CHECK (quorvel.may('togglePositionCheckin', NULL, game_id));

DROP POLICY IF EXISTS position_checkins_write_update ON public.position_checkins;
CREATE POLICY position_checkins_write_update ON public.position_checkins FOR UPDATE
  USING (quorvel.may('togglePositionCheckin', NULL, game_id)) WITH CHECK (quorvel.may('togglePositionCheckin', NULL, game_id));

DROP POLICY IF EXISTS position_checkins_write_delete ON public.position_checkins;
CREATE POLICY position_checkins_write_delete ON public.position_checkins FOR DELETE
  USING (quorvel.may('togglePositionCheckin', NULL, game_id));

DROP POLICY IF EXISTS position_checkins_system_admin_read ON public.position_checkins;
CREATE POLICY position_checkins_system_admin_read ON public.position_checkins FOR SELECT TO authenticated
  USING (( SELECT quorvel.is_system_administrator() AS is_system_administrator));

-- public.position_coordinates

DROP POLICY IF EXISTS position_coordinates_read ON public.position_coordinates;
CREATE POLICY position_coordinates_read ON public.position_coordinates FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (map_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS position_coordinates_write_insert ON public.position_coordinates;
CREATE POLICY position_coordinates_write_insert ON public.position_coordinates FOR INSERT
  WITH CHECK ((quorvel.may('write:stadium_maps'::text, map_id, NULL::uuid) AND (EXISTS ( SELECT 1
   FROM stadium_locations s
  WHERE ((s.id = position_coordinates.position_id) AND (s.organization_id = position_coordinates.map_id))))));

DROP POLICY IF EXISTS position_coordinates_write_delete ON public.position_coordinates;
CREATE POLICY position_coordinates_write_delete ON public.position_coordinates FOR DELETE
  USING (quorvel.may('write:stadium_maps'::text, map_id, NULL::uuid));

DROP POLICY IF EXISTS position_coordinates_write_update ON public.position_coordinates;
CREATE POLICY position_coordinates_write_update ON public.position_coordinates FOR UPDATE
  USING (quorvel.may('write:stadium_maps'::text, map_id, NULL::uuid))
  WITH CHECK ((quorvel.may('write:stadium_maps'::text, map_id, NULL::uuid) AND (EXISTS ( SELECT 1
   FROM stadium_locations s
  WHERE ((s.id = position_coordinates.position_id) AND (s.organization_id = position_coordinates.map_id))))));

DROP POLICY IF EXISTS position_coordinates_guest_read ON public.position_coordinates;
CREATE POLICY position_coordinates_guest_read ON public.position_coordinates FOR SELECT
  USING ((map_id IN ( SELECT g.organization_id
   FROM games g
  WHERE ((g.sync_deleted_at IS NULL) AND (g.id IN ( SELECT k.game_id
           FROM quorvel.guest_game_keys k
          WHERE ((k.member_id IN ( SELECT quorvel.my_member_ids() AS my_member_ids)) AND (k.key IN ( SELECT r.key
                   FROM quorvel.action_rights r
                  WHERE ((r.action = 'read:checkins'::text) AND (r.holder = 'guest'::text)))))))))));

-- public.stadium_locations

DROP POLICY IF EXISTS stadium_locations_read ON public.stadium_locations;
CREATE POLICY stadium_locations_read ON public.stadium_locations FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS stadium_locations_write_insert ON public.stadium_locations;
CREATE POLICY stadium_locations_write_insert ON public.stadium_locations FOR INSERT
  WITH CHECK (quorvel.may('createStadiumLocation'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS stadium_locations_write_update ON public.stadium_locations;
CREATE POLICY stadium_locations_write_update ON public.stadium_locations FOR UPDATE
  USING (quorvel.may('createStadiumLocation'::text, organization_id, NULL::uuid))
  WITH CHECK (quorvel.may('createStadiumLocation'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS stadium_locations_write_delete ON public.stadium_locations;
CREATE POLICY stadium_locations_write_delete ON public.stadium_locations FOR DELETE
  USING (quorvel.may('createStadiumLocation'::text, organization_id, NULL::uuid));

DROP POLICY IF EXISTS stadium_locations_guest_read ON public.stadium_locations;
CREATE POLICY stadium_locations_guest_read ON public.stadium_locations FOR SELECT
  USING ((organization_id IN ( SELECT g.organization_id
   FROM games g
  WHERE ((g.sync_deleted_at IS NULL) AND (g.id IN ( SELECT k.game_id
           FROM quorvel.guest_game_keys k
          WHERE ((k.member_id IN ( SELECT quorvel.my_member_ids() AS my_member_ids)) AND (k.key IN ( SELECT r.key
                   FROM quorvel.action_rights r
                  WHERE ((r.action = 'read:checkins'::text) AND (r.holder = 'guest'::text)))))))))));

-- public.stadium_maps

DROP POLICY IF EXISTS stadium_maps_read ON public.stadium_maps;
CREATE POLICY stadium_maps_read ON public.stadium_maps FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS stadium_maps_write_insert ON public.stadium_maps;
CREATE POLICY stadium_maps_write_insert ON public.stadium_maps FOR INSERT
  WITH CHECK (quorvel.may('write:stadium_maps', organization_id, NULL));

DROP POLICY IF EXISTS stadium_maps_write_update ON public.stadium_maps;
CREATE POLICY stadium_maps_write_update ON public.stadium_maps FOR UPDATE
  USING (quorvel.may('write:stadium_maps', organization_id, NULL))
  WITH CHECK (quorvel.may('write:stadium_maps', organization_id, NULL));

DROP POLICY IF EXISTS stadium_maps_write_delete ON public.stadium_maps;
CREATE POLICY stadium_maps_write_delete ON public.stadium_maps FOR DELETE
  USING (quorvel.may('write:stadium_maps', organization_id, NULL));

DROP POLICY IF EXISTS stadium_maps_guest_read ON public.stadium_maps;
CREATE POLICY stadium_maps_guest_read ON public.stadium_maps FOR SELECT
  USING ((organization_id IN ( SELECT g.organization_id
   FROM games g
  WHERE ((g.sync_deleted_at IS NULL) AND (g.id IN ( SELECT k.game_id
           FROM quorvel.guest_game_keys k
          WHERE ((k.member_id IN ( SELECT quorvel.my_member_ids() AS my_member_ids)) AND (k.key IN ( SELECT r.key
                   FROM quorvel.action_rights r
                  WHERE ((r.action = 'read:checkins'::text) AND (r.holder = 'guest'::text)))))))))));
