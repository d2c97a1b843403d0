-- Game-day presence and live locations (stamped and cleaned up by the backend's own clock, so
-- devices in other time zones cannot delete each other's rows), notification preferences,
-- devices and their push tokens, and the application releases with their store status.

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

ALTER TABLE public.member_gameday_presence ENABLE ROW LEVEL SECURITY;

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

ALTER TABLE public.member_live_locations ENABLE ROW LEVEL SECURITY;

ALTER PUBLICATION supabase_realtime ADD TABLE public.member_live_locations;

ALTER TABLE public.member_live_locations REPLICA IDENTITY FULL;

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

-- Devices carry no personal data beyond their name; registration happens with a session.
CREATE TABLE public.devices (
  device_id text PRIMARY KEY,
  device_name text,
  device_type text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

ALTER TABLE public.devices ENABLE ROW LEVEL SECURITY;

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
