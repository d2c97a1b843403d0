-- public.radio_partner_layout_units

DROP POLICY IF EXISTS radio_partner_layout_units_read ON public.radio_partner_layout_units;
CREATE POLICY radio_partner_layout_units_read ON public.radio_partner_layout_units FOR SELECT
  USING ((SELECT auth.role()) = 'service_role'
         OR layout_id IN (SELECT l.id FROM public.radio_partner_layouts l
                          WHERE l.organization_id IN (SELECT quorvel.my_organization_ids())));

DROP POLICY IF EXISTS radio_partner_layout_units_write_insert ON public.radio_partner_layout_units;
CREATE POLICY radio_partner_layout_units_write_insert ON public.radio_partner_layout_units FOR INSERT
  WITH CHECK (quorvel.may_write_layout_unit(layout_id, unit_id));

DROP POLICY IF EXISTS radio_partner_layout_units_write_update ON public.radio_partner_layout_units;
CREATE POLICY radio_partner_layout_units_write_update ON public.radio_partner_layout_units FOR UPDATE
  USING (quorvel.may_write_layout_unit(layout_id, NULL))
  WITH CHECK (quorvel.may_write_layout_unit(layout_id, unit_id));

DROP POLICY IF EXISTS radio_partner_layout_units_write_delete ON public.radio_partner_layout_units;
CREATE POLICY radio_partner_layout_units_write_delete ON public.radio_partner_layout_units FOR DELETE
  USING (quorvel.may_write_layout_unit(layout_id, NULL));

-- public.radio_partner_layouts

DROP POLICY IF EXISTS radio_partner_layouts_read ON public.radio_partner_layouts;
CREATE POLICY radio_partner_layouts_read ON public.radio_partner_layouts FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));

DROP POLICY IF EXISTS radio_partner_layouts_write_insert ON public.radio_partner_layouts;
CREATE POLICY radio_partner_layouts_write_insert ON public.radio_partner_layouts FOR INSERT
  WITH CHECK (quorvel.may('write:radio_partner_layouts', organization_id, NULL));

DROP POLICY IF EXISTS radio_partner_layouts_write_update ON public.radio_partner_layouts;
CREATE POLICY radio_partner_layouts_write_update ON public.radio_partner_layouts FOR UPDATE
  USING (quorvel.may('write:radio_partner_layouts', organization_id, NULL))
  WITH CHECK (quorvel.may('write:radio_partner_layouts', organization_id, NULL));

DROP POLICY IF EXISTS radio_partner_layouts_write_delete ON public.radio_partner_layouts;
CREATE POLICY radio_partner_layouts_write_delete ON public.radio_partner_layouts FOR DELETE
  USING (quorvel.may('write:radio_partner_layouts', organization_id, NULL));

-- public.radio_protocol_aliases

DROP POLICY IF EXISTS radio_aliases_read ON public.radio_protocol_aliases;
CREATE POLICY radio_aliases_read ON public.radio_protocol_aliases FOR SELECT
  USING (quorvel.radio_may('read:radio_protocol', organization_id));

DROP POLICY IF EXISTS radio_aliases_insert ON public.radio_protocol_aliases;
CREATE POLICY radio_aliases_insert ON public.radio_protocol_aliases FOR INSERT
  WITH CHECK (quorvel.radio_may('write:radio_protocol_aliases', organization_id));

DROP POLICY IF EXISTS radio_aliases_update ON public.radio_protocol_aliases;
CREATE POLICY radio_aliases_update ON public.radio_protocol_aliases FOR UPDATE
  USING (quorvel.radio_may('write:radio_protocol_aliases', organization_id))
  WITH CHECK (quorvel.radio_may('write:radio_protocol_aliases', organization_id));

DROP POLICY IF EXISTS radio_aliases_delete ON public.radio_protocol_aliases;
CREATE POLICY radio_aliases_delete ON public.radio_protocol_aliases FOR DELETE
  USING (quorvel.radio_may('write:radio_protocol_aliases', organization_id));

-- public.radio_protocol_entries

DROP POLICY IF EXISTS radio_entries_read ON public.radio_protocol_entries;
CREATE POLICY radio_entries_read ON public.radio_protocol_entries FOR SELECT
  USING (session_id IN (SELECT quorvel.my_radio_session_ids('read:radio_protocol')));

DROP POLICY IF EXISTS radio_entries_correct ON public.radio_protocol_entries;
CREATE POLICY radio_entries_correct ON public.radio_protocol_entries FOR UPDATE
  USING ((quorvel.radio_may('write:radio_protocol_entries'::text, quorvel.radio_session_org(session_id)) AND quorvel.radio_session_in_my_scope(session_id)))
  WITH CHECK ((analysis_state = 'manual'::text));

-- public.radio_protocol_segments

DROP POLICY IF EXISTS radio_segments_read ON public.radio_protocol_segments;
CREATE POLICY radio_segments_read ON public.radio_protocol_segments FOR SELECT
  USING (session_id IN (SELECT quorvel.my_radio_session_ids('read:radio_protocol')));

-- A segment of the caller's own session, at the object path its content names.
DROP POLICY IF EXISTS radio_segments_insert ON public.radio_protocol_segments;
CREATE POLICY radio_segments_insert ON public.radio_protocol_segments FOR INSERT
  WITH CHECK (quorvel.radio_may('write:radio_protocol_segments', quorvel.radio_session_org(session_id))
              AND quorvel.radio_session_is_mine(session_id)
              AND storage_path = format('%s/%s/%s_%s.wav', quorvel.radio_session_org(session_id), session_id,
                                        lpad(sequence_no::text, 6, '0'), left(sha256, 16)));

-- public.radio_protocol_sessions

DROP POLICY IF EXISTS radio_sessions_read ON public.radio_protocol_sessions;
CREATE POLICY radio_sessions_read ON public.radio_protocol_sessions FOR SELECT
  USING (quorvel.radio_may('read:radio_protocol', organization_id)
         AND (game_id IS NULL OR (SELECT auth.role()) = 'service_role' OR game_id IN (SELECT quorvel.my_scoped_game_ids())));

-- A new session starts live, by a member of the caller in that club, for one of the club's games.
DROP POLICY IF EXISTS radio_sessions_insert ON public.radio_protocol_sessions;
CREATE POLICY radio_sessions_insert ON public.radio_protocol_sessions FOR INSERT
  WITH CHECK (quorvel.radio_may('write:radio_protocol_sessions', organization_id)
              AND created_by = quorvel.current_member_id(organization_id)
              AND recorded_by_user = auth.uid()
              AND analysis_status = 'live' AND finalization_progress = 0 AND finalization_revision = 0
              AND status IN ('recording', 'paused', 'interrupted', 'uploading', 'processing')
              AND (radio_protocol_sessions.game_id IS NULL OR EXISTS (
                     SELECT 1 FROM public.games g
                     WHERE g.id = radio_protocol_sessions.game_id
                       AND g.organization_id = radio_protocol_sessions.organization_id AND g.sync_deleted_at IS NULL)));

DROP POLICY IF EXISTS radio_sessions_update ON public.radio_protocol_sessions;
CREATE POLICY radio_sessions_update ON public.radio_protocol_sessions FOR UPDATE
  USING ((quorvel.radio_may('write:radio_protocol_sessions'::text, organization_id) AND quorvel.radio_session_is_mine(id) AND quorvel.radio_session_in_my_scope(id)))
  WITH CHECK ((status = ANY (ARRAY['recording'::text, 'paused'::text, 'interrupted'::text, 'uploading'::text, 'processing'::text])));

-- public.radio_protocol_voice_profiles

DROP POLICY IF EXISTS radio_profiles_read ON public.radio_protocol_voice_profiles;
CREATE POLICY radio_profiles_read ON public.radio_protocol_voice_profiles FOR SELECT
  USING (quorvel.radio_may('read:radio_protocol', organization_id));

DROP POLICY IF EXISTS radio_profiles_insert ON public.radio_protocol_voice_profiles;
CREATE POLICY radio_profiles_insert ON public.radio_protocol_voice_profiles FOR INSERT
  WITH CHECK (quorvel.radio_may('write:radio_protocol_voice_profiles', organization_id) AND status = 'recording'
              AND (radio_protocol_voice_profiles.alias_id IS NULL OR EXISTS (
                     SELECT 1 FROM public.radio_protocol_aliases a
                     WHERE a.id = radio_protocol_voice_profiles.alias_id
                       AND a.organization_id = radio_protocol_voice_profiles.organization_id)));

DROP POLICY IF EXISTS radio_profiles_delete ON public.radio_protocol_voice_profiles;
CREATE POLICY radio_profiles_delete ON public.radio_protocol_voice_profiles FOR DELETE
  USING (quorvel.radio_may('write:radio_protocol_voice_profiles', organization_id));

-- public.radio_roles

DROP POLICY IF EXISTS radio_roles_read ON public.radio_roles;
CREATE POLICY radio_roles_read ON public.radio_roles FOR SELECT
  USING (((( SELECT auth.role() AS role) = 'service_role'::text) OR (organization_id IN ( SELECT quorvel.my_organization_ids() AS my_organization_ids))));
