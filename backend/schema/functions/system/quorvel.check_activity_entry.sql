-- The activity log takes bounded entries only, and records page views.
--
-- log_activity keeps its contract (the acting user is the session's, a named other actor is
-- refused) and now also refuses unknown categories, malformed action and entity names, long
-- texts and oversized context maps, so that no client can fill the log with arbitrary data.
CREATE OR REPLACE FUNCTION quorvel.check_activity_entry(
  p_action text, p_category text, p_entity_type text, p_entity_id text, p_source text, p_context jsonb
) RETURNS void
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  IF p_action IS NULL OR p_action !~ '^[a-z][a-z0-9_]{0,63}$' THEN
    RAISE EXCEPTION 'Malformed action' USING ERRCODE = '22023';
  END IF;
  IF p_category IS NULL OR p_category NOT IN ('protocol', 'game', 'competition', 'unit', 'stadium', 'pdf', 'role',
                                              'organization', 'member', 'chat', 'todo', 'auth', 'page_view') THEN
    RAISE EXCEPTION 'Unknown category' USING ERRCODE = '22023';
  END IF;
  IF p_entity_type IS NOT NULL AND p_entity_type !~ '^[a-z][a-z0-9_]{0,63}$' THEN
    RAISE EXCEPTION 'Malformed entity type' USING ERRCODE = '22023';
  END IF;
  IF length(p_entity_id) > 200 OR length(p_source) > 64 THEN
    RAISE EXCEPTION 'Text too long' USING ERRCODE = '22001';
  END IF;
  IF p_context IS NOT NULL AND (jsonb_typeof(p_context) <> 'object' OR octet_length(p_context::text) > 16384) THEN
    RAISE EXCEPTION 'Context must be an object of at most 16 KB' USING ERRCODE = '22023';
  END IF;
END
$$;

REVOKE ALL ON FUNCTION quorvel.check_activity_entry(p_action text, p_category text, p_entity_type text, p_entity_id text, p_source text, p_context jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
