-- Old changes are pruned by the gateway; nothing reads them after delivery.
CREATE OR REPLACE FUNCTION quorvel_realtime.prune(p_keep interval) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = quorvel_realtime, pg_temp AS $$
  DELETE FROM quorvel_realtime.changes WHERE commit_timestamp < now() - p_keep
$$;

REVOKE ALL ON FUNCTION quorvel_realtime.prune(p_keep interval) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel_realtime.prune(p_keep interval) TO authenticator;
