-- May the caller do the radio log's action in the club (and is the log switched on there)?
CREATE OR REPLACE FUNCTION quorvel.radio_may(p_action text, p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(quorvel.radio_protocol_enabled(p_organization_id) AND quorvel.may(p_action, p_organization_id, NULL),
                  false)
$$;

REVOKE ALL ON FUNCTION quorvel.radio_may(p_action text, p_organization_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.radio_may(p_action text, p_organization_id uuid) TO anon, authenticated, service_role;
