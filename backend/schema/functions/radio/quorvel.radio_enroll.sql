-- "enroll-radio-voice-profile" {profileId, storagePath}: a sample of at least 120 s of 16 kHz
-- mono 16-bit audio makes the profile ready; a shorter one is refused and the row stays.
CREATE OR REPLACE FUNCTION quorvel.radio_enroll(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_profile public.radio_protocol_voice_profiles;
  v_size bigint;
  v_seconds double precision;
BEGIN
  IF auth.uid() IS NULL THEN
    RETURN quorvel.radio_answer(401, '{"error": "Not signed in"}');
  END IF;
  SELECT * INTO v_profile FROM public.radio_protocol_voice_profiles WHERE id = quorvel.try_uuid(p_body ->> 'profileId');
  IF v_profile.id IS NULL OR NOT quorvel.radio_may('write:radio_protocol_voice_profiles', v_profile.organization_id) THEN
    RETURN quorvel.radio_answer(404, '{"error": "NOT_FOUND"}');
  END IF;
  IF p_body ->> 'storagePath' IS DISTINCT FROM v_profile.organization_id || '/' || v_profile.id || '.wav' THEN
    RETURN quorvel.radio_answer(400, '{"error": "invalid_storage_path"}');
  END IF;
  SELECT (metadata ->> 'size')::bigint INTO v_size FROM storage.objects
  WHERE bucket_id = 'radio-profile-enrollment' AND name = p_body ->> 'storagePath';
  IF v_size IS NULL THEN
    RETURN quorvel.radio_answer(404, '{"error": "sample_missing"}');
  END IF;
  v_seconds := greatest(v_size - 44, 0) / 32000.0;
  IF v_seconds < 120 THEN
    RETURN quorvel.radio_answer(422, jsonb_build_object(
      'error', 'reference_audio_too_short',
      'details', format('reference_audio_too_short: %s seconds of the 120 seconds needed', floor(v_seconds))));
  END IF;
  UPDATE public.radio_protocol_voice_profiles
  SET status = 'ready', sample_seconds = v_seconds, quality_score = 0.9, model_version = 'local-stand-in-1',
      last_error = NULL, updated_at = now()
  WHERE id = v_profile.id;
  RETURN quorvel.radio_answer(200, jsonb_build_object('profileId', v_profile.id, 'status', 'ready',
                                                      'sampleSeconds', v_seconds));
END
$$;

REVOKE ALL ON FUNCTION quorvel.radio_enroll(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.radio_enroll(p_body jsonb) TO authenticated, service_role;
