-- The guest keys that grant it; "*" is any key a code may grant.
CREATE OR REPLACE FUNCTION quorvel.action_guest_keys(p_action text) RETURNS text[]
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT coalesce(array_agg(DISTINCT k.key), '{}')
  FROM quorvel.action_rights r
  CROSS JOIN LATERAL unnest(CASE WHEN r.key = '*' THEN quorvel.guest_granted_keys() ELSE ARRAY[r.key] END) AS k(key)
  WHERE r.action = p_action AND r.holder = 'guest'
$$;

REVOKE ALL ON FUNCTION quorvel.action_guest_keys(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.action_guest_keys(p_action text) TO anon, authenticated, service_role;
