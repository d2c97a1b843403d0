-- The session is the caller's own recording: its account and one of its members.
CREATE OR REPLACE FUNCTION quorvel.radio_session_is_mine(p_session_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.radio_protocol_sessions s
                 WHERE s.id = p_session_id AND s.recorded_by_user = auth.uid() AND auth.uid() IS NOT NULL
                   AND s.created_by IN (SELECT quorvel.my_member_ids()))
$$;

REVOKE ALL ON FUNCTION quorvel.radio_session_is_mine(p_session_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.radio_session_is_mine(p_session_id uuid) TO anon, authenticated, service_role;
