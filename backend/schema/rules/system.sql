-- public.app_maintenance_state

DROP POLICY IF EXISTS app_maintenance_state_read ON public.app_maintenance_state;
CREATE POLICY app_maintenance_state_read ON public.app_maintenance_state
  FOR SELECT TO anon, authenticated USING (true);

-- public.app_release_platform_status

DROP POLICY IF EXISTS app_release_platform_status_read ON public.app_release_platform_status;
CREATE POLICY app_release_platform_status_read ON public.app_release_platform_status FOR SELECT TO authenticated
  USING (true);

DROP POLICY IF EXISTS app_release_platform_status_write_update ON public.app_release_platform_status;
CREATE POLICY app_release_platform_status_write_update ON public.app_release_platform_status FOR UPDATE
  USING (quorvel.may('write:app_releases'::text, NULL::uuid, NULL::uuid))
  WITH CHECK (quorvel.may('write:app_releases'::text, NULL::uuid, NULL::uuid));

DROP POLICY IF EXISTS app_release_platform_status_write_delete ON public.app_release_platform_status;
CREATE POLICY app_release_platform_status_write_delete ON public.app_release_platform_status FOR DELETE
  USING (quorvel.may('write:app_releases'::text, NULL::uuid, NULL::uuid));

DROP POLICY IF EXISTS app_release_platform_status_write_insert ON public.app_release_platform_status;
CREATE POLICY app_release_platform_status_write_insert ON public.app_release_platform_status FOR INSERT
  WITH CHECK (quorvel.may('write:app_releases'::text, NULL::uuid, NULL::uuid));

-- public.app_releases

DROP POLICY IF EXISTS app_releases_read ON public.app_releases;
CREATE POLICY app_releases_read ON public.app_releases FOR SELECT TO authenticated USING (true);

DROP POLICY IF EXISTS app_releases_write_delete ON public.app_releases;
CREATE POLICY app_releases_write_delete ON public.app_releases FOR DELETE
  USING (quorvel.may('write:app_releases'::text, NULL::uuid, NULL::uuid));

DROP POLICY IF EXISTS app_releases_write_insert ON public.app_releases;
CREATE POLICY app_releases_write_insert ON public.app_releases FOR INSERT
  WITH CHECK (quorvel.may('write:app_releases'::text, NULL::uuid, NULL::uuid));

DROP POLICY IF EXISTS app_releases_write_update ON public.app_releases;
CREATE POLICY app_releases_write_update ON public.app_releases FOR UPDATE
  USING (quorvel.may('write:app_releases'::text, NULL::uuid, NULL::uuid))
  WITH CHECK (quorvel.may('write:app_releases'::text, NULL::uuid, NULL::uuid));

-- public.device_sessions

DROP POLICY IF EXISTS device_sessions_read ON public.device_sessions;
CREATE POLICY device_sessions_read ON public.device_sessions FOR SELECT TO authenticated
  USING (quorvel.is_own_member_in(member_id, organization_id));

DROP POLICY IF EXISTS device_sessions_insert ON public.device_sessions;
CREATE POLICY device_sessions_insert ON public.device_sessions FOR INSERT TO authenticated
  WITH CHECK (quorvel.is_own_member_in(member_id, organization_id));

DROP POLICY IF EXISTS device_sessions_update ON public.device_sessions;
CREATE POLICY device_sessions_update ON public.device_sessions FOR UPDATE TO authenticated
  USING (quorvel.is_own_member_in(member_id, organization_id))
  WITH CHECK (quorvel.is_own_member_in(member_id, organization_id));

DROP POLICY IF EXISTS device_sessions_delete ON public.device_sessions;
CREATE POLICY device_sessions_delete ON public.device_sessions FOR DELETE TO authenticated
  USING (quorvel.is_own_member_in(member_id, organization_id));

-- public.device_tokens

DROP POLICY IF EXISTS device_tokens_select ON public.device_tokens;
CREATE POLICY device_tokens_select ON public.device_tokens FOR SELECT TO authenticated
  USING (quorvel.is_own_member_number(member_number));

DROP POLICY IF EXISTS device_tokens_insert ON public.device_tokens;
CREATE POLICY device_tokens_insert ON public.device_tokens FOR INSERT TO authenticated
  WITH CHECK (quorvel.is_own_member_number(member_number));

DROP POLICY IF EXISTS device_tokens_update ON public.device_tokens;
CREATE POLICY device_tokens_update ON public.device_tokens FOR UPDATE TO authenticated
  USING (quorvel.is_own_member_number(member_number)) WITH CHECK (quorvel.is_own_member_number(member_number));

-- device_tokens: keep the one row per installation and member number, and let an account remove
-- its own rows.
DROP POLICY IF EXISTS device_tokens_delete ON public.device_tokens;
CREATE POLICY device_tokens_delete ON public.device_tokens FOR DELETE TO authenticated
  USING (quorvel.is_own_member_number(member_number));

-- public.devices

DROP POLICY IF EXISTS devices_read ON public.devices;
CREATE POLICY devices_read ON public.devices FOR SELECT TO authenticated
  USING (quorvel.is_own_device(device_id, registered_by));

DROP POLICY IF EXISTS devices_insert ON public.devices;
CREATE POLICY devices_insert ON public.devices FOR INSERT TO authenticated
  WITH CHECK (registered_by = auth.uid());

DROP POLICY IF EXISTS devices_update ON public.devices;
CREATE POLICY devices_update ON public.devices FOR UPDATE TO authenticated
  USING (registered_by = auth.uid()) WITH CHECK (registered_by = auth.uid());
