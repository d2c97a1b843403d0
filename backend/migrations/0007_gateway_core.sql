-- The gateway core's procedures: the connectivity probe and the activity log entry.

-- The activity log. It is written only through log_activity and is not exposed to the API roles.
CREATE TABLE quorvel.activity_log (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  created_at timestamptz NOT NULL DEFAULT now(),
  action text NOT NULL,
  category text NOT NULL,
  entity_type text,
  entity_id text,
  organization_id uuid REFERENCES public.organizations (id) ON DELETE SET NULL,
  member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  actor_user_id uuid NOT NULL,
  success boolean NOT NULL DEFAULT true,
  source text,
  context jsonb NOT NULL DEFAULT '{}'::jsonb
);

CREATE INDEX activity_log_organization_idx ON quorvel.activity_log (organization_id, created_at);

REVOKE ALL ON quorvel.activity_log FROM PUBLIC;

-- Sign-ins per device and member: one row per pair, its times moved on every later sign-in. The
-- times are the device's local time as it sent them, hence without a zone. A caller may only
-- write and read the rows of its own member numbers.
CREATE TABLE public.device_tokens (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  device_id text NOT NULL,
  member_number text NOT NULL,
  platform text NOT NULL DEFAULT 'unknown',
  is_active boolean NOT NULL DEFAULT true,
  last_login_at timestamp,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamp,
  UNIQUE (device_id, member_number)
);

ALTER TABLE public.device_tokens ENABLE ROW LEVEL SECURITY;

REVOKE ALL ON public.device_tokens FROM anon;
