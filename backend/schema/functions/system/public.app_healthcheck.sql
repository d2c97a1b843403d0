-- The connectivity probe: answers without touching a table, for signed-out callers too, so that
-- its duration measures the way to the backend and nothing else.
CREATE OR REPLACE FUNCTION public.app_healthcheck() RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT jsonb_build_object('ok', true, 'server_time', now())
$$;

REVOKE ALL ON FUNCTION public.app_healthcheck() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.app_healthcheck() TO anon, authenticated, service_role;
