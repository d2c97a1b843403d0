CREATE OR REPLACE FUNCTION quorvel.radio_session_org(p_session_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT organization_id FROM public.radio_protocol_sessions WHERE id = p_session_id
$$;

REVOKE ALL ON FUNCTION quorvel.radio_session_org(p_session_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.radio_session_org(p_session_id uuid) TO anon, authenticated, service_role;
