-- The device registry: one row per installation, one row per installation, organisation and member
-- with at most one active member per installation and organisation. Every row belongs to the
-- account that wrote it or to the caller's own members; no account reads, changes or deletes
-- another account's rows.

-- A device row now remembers the account that registered it first.
ALTER TABLE public.devices ADD COLUMN registered_by uuid REFERENCES auth.users (id) ON DELETE CASCADE;
ALTER TABLE public.devices ALTER COLUMN registered_by SET DEFAULT auth.uid();
-- Local times as the device sent them, without a zone (the server's zone must not shift them).
ALTER TABLE public.devices ALTER COLUMN created_at DROP DEFAULT, ALTER COLUMN updated_at DROP DEFAULT;
ALTER TABLE public.devices ALTER COLUMN created_at TYPE timestamp USING created_at AT TIME ZONE 'UTC',
  ALTER COLUMN updated_at TYPE timestamp USING updated_at AT TIME ZONE 'UTC';
ALTER TABLE public.devices ALTER COLUMN created_at SET DEFAULT localtimestamp,
  ALTER COLUMN updated_at SET DEFAULT localtimestamp;
DROP POLICY devices_signed_in ON public.devices;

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

-- The caller owns member_id, and the member belongs to organization_id.
CREATE OR REPLACE FUNCTION quorvel.is_own_member_in(p_member_id uuid, p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.id = p_member_id AND m.organization_id = p_organization_id AND m.auth_user_id = auth.uid()
      AND m.sync_deleted_at IS NULL)
$$;

-- The caller registered the device or has a session of an own member on it.
CREATE OR REPLACE FUNCTION quorvel.is_own_device(p_device_id text, p_registered_by uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND (p_registered_by = auth.uid() OR EXISTS (
    SELECT 1 FROM public.device_sessions s JOIN public.members m ON m.id = s.member_id
    WHERE s.device_id = p_device_id AND m.auth_user_id = auth.uid()))
$$;
REVOKE EXECUTE ON FUNCTION quorvel.is_own_member_in(uuid, uuid), quorvel.is_own_device(text, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.is_own_member_in(uuid, uuid), quorvel.is_own_device(text, uuid)
  TO authenticated, service_role;

CREATE POLICY devices_read ON public.devices FOR SELECT TO authenticated
  USING (quorvel.is_own_device(device_id, registered_by));
CREATE POLICY devices_insert ON public.devices FOR INSERT TO authenticated
  WITH CHECK (registered_by = auth.uid());
CREATE POLICY devices_update ON public.devices FOR UPDATE TO authenticated
  USING (registered_by = auth.uid()) WITH CHECK (registered_by = auth.uid());
-- No delete: a device row is shared by every account that signs in on the installation.
REVOKE ALL ON public.devices FROM anon;

-- A second account on the same installation finds the row registered by the first one invisible;
-- its insert of the same id is dropped instead of failing, so its registration goes on (the row
-- becomes visible to it through its device session).
CREATE OR REPLACE FUNCTION quorvel.devices_skip_known() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF EXISTS (SELECT 1 FROM public.devices d WHERE d.device_id = NEW.device_id) THEN
    RETURN NULL;
  END IF;
  NEW.registered_by := auth.uid();
  RETURN NEW;
END
$$;
CREATE TRIGGER devices_skip_known BEFORE INSERT ON public.devices
  FOR EACH ROW WHEN (auth.role() <> 'service_role') EXECUTE FUNCTION quorvel.devices_skip_known();

CREATE POLICY device_sessions_read ON public.device_sessions FOR SELECT TO authenticated
  USING (quorvel.is_own_member_in(member_id, organization_id));
CREATE POLICY device_sessions_insert ON public.device_sessions FOR INSERT TO authenticated
  WITH CHECK (quorvel.is_own_member_in(member_id, organization_id));
CREATE POLICY device_sessions_update ON public.device_sessions FOR UPDATE TO authenticated
  USING (quorvel.is_own_member_in(member_id, organization_id))
  WITH CHECK (quorvel.is_own_member_in(member_id, organization_id));
CREATE POLICY device_sessions_delete ON public.device_sessions FOR DELETE TO authenticated
  USING (quorvel.is_own_member_in(member_id, organization_id));
REVOKE ALL ON public.device_sessions FROM anon;

-- One active member per installation and organisation: activating a member's row deactivates the
-- other members' rows there. Done here because the caller may not touch those rows itself.
CREATE OR REPLACE FUNCTION quorvel.device_sessions_single_active() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NEW.is_active THEN
    UPDATE public.device_sessions s SET is_active = false, updated_at = NEW.updated_at
    WHERE s.device_id = NEW.device_id AND s.organization_id = NEW.organization_id
      AND s.member_id <> NEW.member_id AND s.is_active;
  END IF;
  RETURN NULL;
END
$$;
CREATE TRIGGER device_sessions_single_active AFTER INSERT OR UPDATE OF is_active ON public.device_sessions
  FOR EACH ROW EXECUTE FUNCTION quorvel.device_sessions_single_active();

-- device_tokens: keep the one row per installation and member number, and let an account remove
-- its own rows.
CREATE POLICY device_tokens_delete ON public.device_tokens FOR DELETE TO authenticated
  USING (quorvel.is_own_member_number(member_number));

-- Whether the caller's own member still holds an access permission; false for other accounts'
-- members, so nobody learns anything about members that are not theirs.
CREATE OR REPLACE FUNCTION public.is_account_active(p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.id = p_member_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
      AND m.sync_deleted_at IS NULL
      AND quorvel.effective_permission_keys(m.id) && ARRAY['standard_access', 'default', 'admin', 'org_admin'])
$$;
REVOKE EXECUTE ON FUNCTION public.is_account_active(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.is_account_active(uuid) TO authenticated, service_role;
