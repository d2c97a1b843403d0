-- The rulebook's answers keep their plans for the session: as statements of their own they were
-- planned anew at every call, which cost more than the answer at every realtime change.
CREATE OR REPLACE FUNCTION quorvel.action_role_keys(p_action text) RETURNS text[]
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
BEGIN
  RETURN (SELECT coalesce(array_agg(r.key ORDER BY r.key), '{}') FROM quorvel.action_rights r
          WHERE r.action = p_action AND r.holder = 'role');
END
$$;

REVOKE ALL ON FUNCTION quorvel.action_role_keys(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.action_role_keys(p_action text) TO anon, authenticated, service_role;
