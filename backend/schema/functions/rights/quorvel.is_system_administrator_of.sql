-- Whether the account administers the system (the service role always does).
CREATE OR REPLACE FUNCTION quorvel.is_system_administrator_of(p_uid uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT p_uid IS NOT NULL AND EXISTS (SELECT 1 FROM quorvel.system_administrators a WHERE a.user_id = p_uid)
$$;

REVOKE ALL ON FUNCTION quorvel.is_system_administrator_of(p_uid uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
