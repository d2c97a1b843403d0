-- "process-radio-protocol-segment" {segmentId}: one provisional entry per segment, the segment
-- complete; again for the same segment changes nothing. A hook makes the segment fail.
CREATE OR REPLACE FUNCTION quorvel.radio_process_segment(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_segment public.radio_protocol_segments;
  v_org uuid;
  v_fail integer;
BEGIN
  IF auth.uid() IS NULL THEN
    RETURN quorvel.radio_answer(401, '{"error": "Not signed in"}');
  END IF;
  SELECT * INTO v_segment FROM public.radio_protocol_segments WHERE id = quorvel.try_uuid(p_body ->> 'segmentId');
  v_org := quorvel.radio_session_org(v_segment.session_id);
  IF v_segment.id IS NULL OR NOT quorvel.radio_may('read:radio_protocol', v_org) THEN
    RETURN quorvel.radio_answer(404, '{"error": "NOT_FOUND"}');
  END IF;
  IF NOT quorvel.radio_may('write:radio_protocol_segments', v_org) OR NOT quorvel.radio_session_is_mine(v_segment.session_id) THEN
    RETURN quorvel.radio_answer(403, '{"error": "FORBIDDEN"}');
  END IF;
  SELECT fail_segment_sequence INTO v_fail FROM quorvel.radio_protocol_hooks WHERE session_id = v_segment.session_id;
  IF v_fail IS NOT NULL AND v_fail = v_segment.sequence_no THEN
    UPDATE public.radio_protocol_segments SET status = 'failed', updated_at = now() WHERE id = v_segment.id;
    RETURN jsonb_build_object('status', 502, 'body', '{"error": "PROCESSING_FAILED"}'::jsonb, 'keep', true);
  END IF;
  INSERT INTO public.radio_protocol_entries (id, session_id, segment_id, start_offset_ms, end_offset_ms, raw_text,
                                             speaker_cluster, turn_id, analysis_state, needs_review)
  VALUES (md5(v_segment.id::text || ':provisional')::uuid, v_segment.session_id, v_segment.id,
          v_segment.started_offset_ms, v_segment.ended_offset_ms, 'Funkspruch ' || (v_segment.sequence_no + 1),
          format('segment_%s_speaker_1', v_segment.sequence_no), md5(v_segment.id::text || ':turn'), 'provisional',
          true)
  ON CONFLICT (id) DO NOTHING;
  UPDATE public.radio_protocol_segments SET status = 'complete', updated_at = now() WHERE id = v_segment.id;
  RETURN quorvel.radio_answer(200, jsonb_build_object('segmentId', v_segment.id, 'status', 'complete'));
END
$$;

REVOKE ALL ON FUNCTION quorvel.radio_process_segment(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.radio_process_segment(p_body jsonb) TO authenticated, service_role;
