-- The app-metadata flag grants nothing any more; callers of the old name ask the one notion.
CREATE OR REPLACE FUNCTION quorvel.is_service_admin() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT quorvel.is_system_administrator()
$$;

REVOKE ALL ON FUNCTION quorvel.is_service_admin() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_service_admin() TO anon, authenticated, service_role;
