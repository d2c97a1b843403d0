-- "finalize-radio-protocol" {sessionId, force?}: the final protocol at once: every provisional
-- entry becomes final, the session ready. Hooks refuse the request or fail the analysis.
CREATE OR REPLACE FUNCTION quorvel.radio_finalize(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_session public.radio_protocol_sessions;
  v_hook text;
BEGIN
  IF auth.uid() IS NULL THEN
    RETURN quorvel.radio_answer(401, '{"error": "Not signed in"}');
  END IF;
  SELECT * INTO v_session FROM public.radio_protocol_sessions WHERE id = quorvel.try_uuid(p_body ->> 'sessionId');
  IF v_session.id IS NULL OR NOT quorvel.radio_may('read:radio_protocol', v_session.organization_id) THEN
    RETURN quorvel.radio_answer(404, '{"error": "NOT_FOUND"}');
  END IF;
  IF NOT quorvel.radio_may('write:radio_protocol_sessions', v_session.organization_id)
     OR NOT quorvel.radio_session_is_mine(v_session.id) THEN
    RETURN quorvel.radio_answer(403, '{"error": "FORBIDDEN"}');
  END IF;
  IF v_session.analysis_status IN ('finalizing', 'ready') AND NOT coalesce((p_body ->> 'force')::boolean, false) THEN
    RETURN quorvel.radio_answer(200, jsonb_build_object('sessionId', v_session.id, 'status', v_session.analysis_status));
  END IF;
  SELECT fail_finalization INTO v_hook FROM quorvel.radio_protocol_hooks WHERE session_id = v_session.id;
  IF v_hook = 'refuse' THEN
    RETURN quorvel.radio_answer(503, '{"error": "FINALIZATION_UNAVAILABLE"}');
  END IF;
  IF v_hook = 'fail' THEN
    UPDATE public.radio_protocol_sessions
    SET analysis_status = 'failed_finalization', finalization_error = 'analysis failed', updated_at = now()
    WHERE id = v_session.id;
    RETURN quorvel.radio_answer(200, jsonb_build_object('sessionId', v_session.id, 'status', 'failed_finalization'));
  END IF;
  UPDATE public.radio_protocol_entries
  SET analysis_state = 'final', revision = revision + 1, updated_at = now()
  WHERE session_id = v_session.id AND analysis_state = 'provisional';
  UPDATE public.radio_protocol_sessions
  -- The recording's upload and transcription are over with its final analysis: a session the
  -- device left "uploading" or "processing" is complete, as the lists show it.
  SET analysis_status = 'ready', finalization_progress = 1, finalization_revision = finalization_revision + 1,
      status = CASE WHEN status IN ('uploading', 'processing') THEN 'complete' ELSE status END,
      analysis_model_version = 'local-stand-in-1', finalization_error = NULL, updated_at = now()
  WHERE id = v_session.id;
  RETURN quorvel.radio_answer(200, jsonb_build_object('sessionId', v_session.id, 'status', 'ready'));
END
$$;

REVOKE ALL ON FUNCTION quorvel.radio_finalize(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.radio_finalize(p_body jsonb) TO authenticated, service_role;
