-- The gateway core's procedures: the connectivity probe and the activity log entry.

-- The connectivity probe: answers without touching a table, for signed-out callers too, so that
-- its duration measures the way to the backend and nothing else.
CREATE OR REPLACE FUNCTION public.app_healthcheck() RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT jsonb_build_object('ok', true, 'server_time', now())
$$;
REVOKE ALL ON FUNCTION public.app_healthcheck() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.app_healthcheck() TO anon, authenticated, service_role;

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

-- One entry of the activity log. The acting user is the session's user (auth.uid()); the client
-- names it only to have a mismatch refused. The organisation must be one the caller belongs to,
-- and a named member must belong to that organisation (or, without one, to any of the caller's).
CREATE OR REPLACE FUNCTION public.log_activity(
  p_action text,
  p_category text,
  p_entity_type text DEFAULT NULL,
  p_entity_id text DEFAULT NULL,
  p_organization_id uuid DEFAULT NULL,
  p_member_id uuid DEFAULT NULL,
  p_actor_user_id uuid DEFAULT NULL,
  p_success boolean DEFAULT true,
  p_source text DEFAULT NULL,
  p_context jsonb DEFAULT '{}'::jsonb
) RETURNS uuid
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_actor uuid := auth.uid();
  v_id uuid;
BEGIN
  IF v_actor IS NULL THEN
    RAISE EXCEPTION 'Activity entries need a signed-in user' USING ERRCODE = '42501';
  END IF;
  IF p_actor_user_id IS NOT NULL AND p_actor_user_id <> v_actor THEN
    RAISE EXCEPTION 'The acting user is not the signed-in user' USING ERRCODE = '42501';
  END IF;
  IF coalesce(btrim(p_action), '') = '' OR coalesce(btrim(p_category), '') = '' THEN
    RAISE EXCEPTION 'Action and category are required' USING ERRCODE = '22023';
  END IF;
  IF p_organization_id IS NOT NULL AND NOT quorvel.is_org_member(p_organization_id) THEN
    RAISE EXCEPTION 'Not a member of this organization' USING ERRCODE = '42501';
  END IF;
  IF p_member_id IS NOT NULL AND NOT EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.id = p_member_id
      AND (p_organization_id IS NULL OR m.organization_id = p_organization_id)
      AND quorvel.is_org_member(m.organization_id)
  ) THEN
    RAISE EXCEPTION 'The member is not part of the caller''s organization' USING ERRCODE = '42501';
  END IF;
  INSERT INTO quorvel.activity_log (action, category, entity_type, entity_id, organization_id, member_id,
                                    actor_user_id, success, source, context)
  VALUES (p_action, p_category, p_entity_type, p_entity_id, p_organization_id, p_member_id, v_actor,
          coalesce(p_success, true), p_source, coalesce(p_context, '{}'::jsonb))
  RETURNING id INTO v_id;
  RETURN v_id;
END
$$;
REVOKE ALL ON FUNCTION public.log_activity(text, text, text, text, uuid, uuid, uuid, boolean, text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.log_activity(text, text, text, text, uuid, uuid, uuid, boolean, text, jsonb)
  TO authenticated, service_role;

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

CREATE OR REPLACE FUNCTION quorvel.is_own_member_number(p_number text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.uid() IS NOT NULL AND EXISTS (
    SELECT 1 FROM public.members m
    WHERE m.member_number = p_number AND m.auth_user_id = auth.uid() AND m.sync_deleted_at IS NULL)
$$;
REVOKE EXECUTE ON FUNCTION quorvel.is_own_member_number(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.is_own_member_number(text) TO authenticated, service_role;

CREATE POLICY device_tokens_select ON public.device_tokens FOR SELECT TO authenticated
  USING (quorvel.is_own_member_number(member_number));
CREATE POLICY device_tokens_insert ON public.device_tokens FOR INSERT TO authenticated
  WITH CHECK (quorvel.is_own_member_number(member_number));
CREATE POLICY device_tokens_update ON public.device_tokens FOR UPDATE TO authenticated
  USING (quorvel.is_own_member_number(member_number)) WITH CHECK (quorvel.is_own_member_number(member_number));
REVOKE ALL ON public.device_tokens FROM anon;
