-- The radio sessions the caller reads with the action: in the clubs where the radio log is on and
-- the rulebook lets it, within its game scope (a test recording, which has no game, stays the
-- club's). Only the clubs it belongs to are asked, or every club for a system administrator.
CREATE OR REPLACE FUNCTION quorvel.my_radio_session_ids(p_action text) RETURNS SETOF uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH clubs AS MATERIALIZED (
    SELECT f.organization_id AS org FROM public.org_beta_features f
    WHERE f.feature_key = 'ai_radio_protocol' AND f.enabled
      AND ((SELECT quorvel.is_system_administrator())
           OR f.organization_id IN (SELECT m.organization_id FROM public.members m
                                    WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
                                      AND m.sync_deleted_at IS NULL))
      AND quorvel.may(p_action, f.organization_id, NULL)
  )
  SELECT s.id FROM public.radio_protocol_sessions s
  WHERE s.organization_id IN (SELECT org FROM clubs)
    AND (s.game_id IS NULL OR s.game_id IN (SELECT quorvel.my_scoped_game_ids()))
$$;

REVOKE ALL ON FUNCTION quorvel.my_radio_session_ids(p_action text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_radio_session_ids(p_action text) TO anon, authenticated, service_role;
