-- The radio log of a game is read and corrected within the game scope; a test recording (no
-- game) stays the club's.
CREATE OR REPLACE FUNCTION quorvel.radio_session_in_my_scope(p_session_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT auth.role() = 'service_role' OR EXISTS (
    SELECT 1 FROM public.radio_protocol_sessions s
    WHERE s.id = p_session_id AND (s.game_id IS NULL OR s.game_id IN (SELECT quorvel.my_scoped_game_ids())))
$$;

REVOKE ALL ON FUNCTION quorvel.radio_session_in_my_scope(p_session_id uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.radio_session_in_my_scope(p_session_id uuid) TO anon, authenticated, service_role;
