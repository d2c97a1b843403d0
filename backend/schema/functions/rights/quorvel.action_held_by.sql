CREATE OR REPLACE FUNCTION quorvel.action_held_by(p_action text, p_holder text) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
BEGIN
  RETURN EXISTS (SELECT 1 FROM quorvel.action_rights r WHERE r.action = p_action AND r.holder = p_holder);
END
$$;

REVOKE ALL ON FUNCTION quorvel.action_held_by(p_action text, p_holder text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.action_held_by(p_action text, p_holder text) TO anon, authenticated, service_role;
