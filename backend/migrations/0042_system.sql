-- Game-day presence and live locations (stamped and cleaned up by the backend's own clock, so
-- devices in other time zones cannot delete each other's rows), notification preferences,
-- devices and their push tokens, and the application releases with their store status.

-- Server time for rows whose times decide clean-ups; whatever the device sent is replaced.
CREATE OR REPLACE FUNCTION quorvel.stamp_presence_times() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  NEW.logged_in_at := now();
  NEW.last_activity_at := now();
  RETURN NEW;
END
$$;
CREATE OR REPLACE FUNCTION quorvel.stamp_live_location_time() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  NEW.updated_at := now();
  RETURN NEW;
END
$$;
GRANT EXECUTE ON FUNCTION quorvel.stamp_presence_times(), quorvel.stamp_live_location_time()
  TO anon, authenticated, service_role;

-- The caller's own member row, in the club of that row.
CREATE OR REPLACE FUNCTION quorvel.is_own_member(p_member_id uuid, p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR EXISTS (SELECT 1 FROM public.members m WHERE m.id = p_member_id AND m.organization_id = p_organization_id
                 AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL)
$$;
REVOKE EXECUTE ON FUNCTION quorvel.is_own_member(uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.is_own_member(uuid, uuid) TO anon, authenticated, service_role;

CREATE TABLE public.member_gameday_presence (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  session_id text NOT NULL,
  logged_in_at timestamptz NOT NULL DEFAULT now(),
  last_activity_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (organization_id, game_id, member_id, session_id)
);
CREATE INDEX member_gameday_presence_activity_idx ON public.member_gameday_presence (last_activity_at);
CREATE TRIGGER stamp_presence_times BEFORE INSERT OR UPDATE ON public.member_gameday_presence
  FOR EACH ROW EXECUTE FUNCTION quorvel.stamp_presence_times();

ALTER TABLE public.member_gameday_presence ENABLE ROW LEVEL SECURITY;
CREATE POLICY member_gameday_presence_read ON public.member_gameday_presence FOR SELECT
  USING (quorvel.is_org_member(organization_id));
CREATE POLICY member_gameday_presence_write ON public.member_gameday_presence FOR ALL
  USING (quorvel.is_own_member(member_id, organization_id))
  WITH CHECK (quorvel.is_own_member(member_id, organization_id)
              AND EXISTS (SELECT 1 FROM public.games g WHERE g.id = game_id AND g.organization_id = organization_id));

-- Removes presence rows whose last activity is more than 10 minutes old by the backend's clock,
-- in the clubs the caller belongs to. Answers the number of removed rows.
CREATE OR REPLACE FUNCTION public.cleanup_old_presence_entries() RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_count integer;
BEGIN
  DELETE FROM public.member_gameday_presence p
  WHERE p.last_activity_at < now() - interval '10 minutes' AND quorvel.is_org_member(p.organization_id);
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;
REVOKE EXECUTE ON FUNCTION public.cleanup_old_presence_entries() FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.cleanup_old_presence_entries() TO authenticated, service_role;

CREATE TABLE public.member_live_locations (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  member_label text,
  latitude double precision NOT NULL,
  longitude double precision NOT NULL,
  norm_x double precision,
  norm_y double precision,
  on_map boolean NOT NULL DEFAULT false,
  accuracy double precision,
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (game_id, member_id)
);
CREATE TRIGGER stamp_live_location_time BEFORE INSERT OR UPDATE ON public.member_live_locations
  FOR EACH ROW EXECUTE FUNCTION quorvel.stamp_live_location_time();

ALTER TABLE public.member_live_locations ENABLE ROW LEVEL SECURITY;
CREATE POLICY member_live_locations_read ON public.member_live_locations FOR SELECT
  USING (quorvel.can_read_game(game_id));
CREATE POLICY member_live_locations_write ON public.member_live_locations FOR ALL
  USING (quorvel.is_own_member(member_id, organization_id))
  WITH CHECK (quorvel.is_own_member(member_id, organization_id)
              AND EXISTS (SELECT 1 FROM public.games g WHERE g.id = game_id AND g.organization_id = organization_id));
ALTER PUBLICATION supabase_realtime ADD TABLE public.member_live_locations;
ALTER TABLE public.member_live_locations REPLICA IDENTITY FULL;

-- Shares not refreshed for p_max_age_seconds (by the backend's clock) in the caller's clubs.
CREATE OR REPLACE FUNCTION public.cleanup_stale_live_locations(p_max_age_seconds integer DEFAULT 600)
RETURNS integer
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_count integer;
BEGIN
  DELETE FROM public.member_live_locations l
  WHERE l.updated_at < now() - make_interval(secs => greatest(coalesce(p_max_age_seconds, 600), 60))
    AND quorvel.is_org_member(l.organization_id);
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN v_count;
END
$$;
REVOKE EXECUTE ON FUNCTION public.cleanup_stale_live_locations(integer) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.cleanup_stale_live_locations(integer) TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
CREATE TABLE public.notification_preferences (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  member_id uuid NOT NULL UNIQUE REFERENCES public.members (id) ON DELETE CASCADE,
  gameday_start boolean NOT NULL DEFAULT true,
  gameday_protocol_entry boolean NOT NULL DEFAULT true,
  gameday_chat_message boolean NOT NULL DEFAULT true,
  gameday_goal boolean NOT NULL DEFAULT true,
  gameday_checkin boolean NOT NULL DEFAULT true,
  gameday_todo_assignment boolean NOT NULL DEFAULT true,
  gameday_access_assignment boolean NOT NULL DEFAULT true,
  settings_member_added boolean NOT NULL DEFAULT true,
  settings_member_removed boolean NOT NULL DEFAULT true,
  all_notifications_disabled boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.notification_preferences');
ALTER TABLE public.notification_preferences ENABLE ROW LEVEL SECURITY;
CREATE POLICY notification_preferences_own ON public.notification_preferences FOR ALL
  USING (EXISTS (SELECT 1 FROM public.members m WHERE m.id = member_id AND m.auth_user_id = auth.uid()))
  WITH CHECK (EXISTS (SELECT 1 FROM public.members m WHERE m.id = member_id AND m.auth_user_id = auth.uid()));

-- Devices carry no personal data beyond their name; registration happens with a session.
CREATE TABLE public.devices (
  device_id text PRIMARY KEY,
  device_name text,
  device_type text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
ALTER TABLE public.devices ENABLE ROW LEVEL SECURITY;
CREATE POLICY devices_signed_in ON public.devices FOR ALL TO authenticated USING (true) WITH CHECK (true);

-- device_tokens (push registration per device and member number) comes with 0007_gateway_core.sql.

-- ---------------------------------------------------------------------------------------------
-- Releases: readable by everyone signed in (the update policy), written by service administrators.
CREATE TABLE public.app_releases (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  version text NOT NULL,
  build_number integer,
  release_channel text NOT NULL DEFAULT 'production',
  whats_new_de text NOT NULL DEFAULT '',
  whats_new_en text NOT NULL DEFAULT '',
  is_mandatory boolean NOT NULL DEFAULT false,
  minimum_version text,
  minimum_build_number integer,
  is_active boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE public.app_release_platform_status (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  release_id uuid NOT NULL REFERENCES public.app_releases (id) ON DELETE CASCADE,
  platform text NOT NULL,
  store_url text,
  store_version text,
  store_build_number integer,
  status text NOT NULL DEFAULT 'pending',
  checked_at timestamptz,
  raw_payload jsonb,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (release_id, platform)
);

ALTER TABLE public.app_releases ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.app_release_platform_status ENABLE ROW LEVEL SECURITY;
CREATE POLICY app_releases_read ON public.app_releases FOR SELECT TO authenticated USING (true);
CREATE POLICY app_releases_write ON public.app_releases FOR ALL
  USING (quorvel.is_service_admin()) WITH CHECK (quorvel.is_service_admin());
CREATE POLICY app_release_platform_status_read ON public.app_release_platform_status FOR SELECT TO authenticated
  USING (true);
CREATE POLICY app_release_platform_status_write ON public.app_release_platform_status FOR ALL
  USING (quorvel.is_service_admin()) WITH CHECK (quorvel.is_service_admin());
