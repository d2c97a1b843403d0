-- Whether the caller is the system administrator and the rulebook lets it do the action.
CREATE OR REPLACE FUNCTION quorvel.system_administrator_may(p_action text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT quorvel.is_system_administrator() AND quorvel.action_held_by(p_action, 'system_admin')
$$;

REVOKE ALL ON FUNCTION quorvel.system_administrator_may(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.system_administrator_may(p_action text) TO anon, authenticated, service_role;
