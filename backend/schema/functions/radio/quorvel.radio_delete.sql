-- "delete-radio-protocol" {sessionId}: the session with its segments, entries and audio; by its
-- recorder or by whoever holds the rulebook's keys. A session that is gone answers NOT_FOUND.
CREATE OR REPLACE FUNCTION quorvel.radio_delete(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_session public.radio_protocol_sessions;
BEGIN
  IF auth.uid() IS NULL THEN
    RETURN quorvel.radio_answer(401, '{"error": "Not signed in"}');
  END IF;
  SELECT * INTO v_session FROM public.radio_protocol_sessions WHERE id = quorvel.try_uuid(p_body ->> 'sessionId');
  IF v_session.id IS NULL OR NOT quorvel.radio_may('read:radio_protocol', v_session.organization_id) THEN
    RETURN quorvel.radio_answer(404, '{"error": "NOT_FOUND"}');
  END IF;
  IF NOT (quorvel.radio_may('procedure:delete_radio_protocol', v_session.organization_id)
          OR (quorvel.radio_protocol_enabled(v_session.organization_id)
              AND v_session.created_by IN (SELECT quorvel.my_member_ids()))) THEN
    RETURN quorvel.radio_answer(403, '{"error": "FORBIDDEN"}');
  END IF;
  DELETE FROM storage.objects
  WHERE bucket_id = 'radio-protocol-audio' AND name LIKE v_session.organization_id || '/' || v_session.id || '/%';
  DELETE FROM public.radio_protocol_sessions WHERE id = v_session.id;
  RETURN quorvel.radio_answer(200, jsonb_build_object('sessionId', v_session.id, 'deleted', true));
END
$$;

REVOKE ALL ON FUNCTION quorvel.radio_delete(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.radio_delete(p_body jsonb) TO authenticated, service_role;
