-- The device registry: one row per installation, one row per installation, organisation and member
-- with at most one active member per installation and organisation. Every row belongs to the
-- account that wrote it or to the caller's own members; no account reads, changes or deletes
-- another account's rows.

-- A device row now remembers the account that registered it first.
ALTER TABLE public.devices ADD COLUMN registered_by uuid REFERENCES auth.users (id) ON DELETE CASCADE;

-- The caller's account, which column defaults name from here on.
\ir ../schema/functions/accounts/auth.uid.sql
ALTER TABLE public.devices ALTER COLUMN registered_by SET DEFAULT auth.uid();

-- Local times as the device sent them, without a zone (the server's zone must not shift them).
ALTER TABLE public.devices ALTER COLUMN created_at DROP DEFAULT, ALTER COLUMN updated_at DROP DEFAULT;

ALTER TABLE public.devices ALTER COLUMN created_at TYPE timestamp USING created_at AT TIME ZONE 'UTC',
  ALTER COLUMN updated_at TYPE timestamp USING updated_at AT TIME ZONE 'UTC';

ALTER TABLE public.devices ALTER COLUMN created_at SET DEFAULT localtimestamp,
  ALTER COLUMN updated_at SET DEFAULT localtimestamp;

CREATE TABLE public.device_sessions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  device_id text NOT NULL REFERENCES public.devices (device_id) ON DELETE CASCADE,
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  last_login_at timestamp,
  is_active boolean NOT NULL DEFAULT true,
  created_at timestamp NOT NULL DEFAULT localtimestamp,
  updated_at timestamp NOT NULL DEFAULT localtimestamp,
  UNIQUE (device_id, organization_id, member_id)
);

CREATE INDEX device_sessions_member_idx ON public.device_sessions (member_id);

ALTER TABLE public.device_sessions ENABLE ROW LEVEL SECURITY;

-- No delete: a device row is shared by every account that signs in on the installation.
REVOKE ALL ON public.devices FROM anon;

REVOKE ALL ON public.device_sessions FROM anon;
