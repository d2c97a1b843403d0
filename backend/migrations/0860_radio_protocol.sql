-- The radio log: sessions recorded on a device, their audio segments, the transcribed entries,
-- the club's radio names and voice profiles, two private buckets and a live feed per session. A
-- session belongs to the member and the account that recorded it (the account is taken from the
-- session token, never from the row); only that account adds its segments and asks for its final
-- analysis. Every row lives in a club that has the beta feature "ai_radio_protocol" switched on.
-- No speech service runs beside this backend: the four server functions are deterministic
-- stand-ins that give rows of the hosted functions' shape.

CREATE FUNCTION quorvel.radio_protocol_enabled(p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.org_beta_features f
                 WHERE f.organization_id = p_organization_id AND f.feature_key = 'ai_radio_protocol' AND f.enabled)
$$;

-- May the caller do the radio log's action in the club (and is the log switched on there)?
CREATE FUNCTION quorvel.radio_may(p_action text, p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT coalesce(quorvel.radio_protocol_enabled(p_organization_id) AND quorvel.may(p_action, p_organization_id, NULL),
                  false)
$$;

CREATE TABLE public.radio_protocol_sessions (
  id uuid PRIMARY KEY,
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  game_id uuid REFERENCES public.games (id) ON DELETE SET NULL,
  created_by uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  -- The account that records; set from the token.
  recorded_by_user uuid NOT NULL DEFAULT auth.uid(),
  session_type text NOT NULL DEFAULT 'test' CHECK (session_type IN ('game', 'test')),
  title text NOT NULL DEFAULT '' CHECK (length(title) <= 200),
  status text NOT NULL DEFAULT 'recording'
    CHECK (status IN ('recording', 'paused', 'interrupted', 'uploading', 'processing', 'complete')),
  started_at timestamptz NOT NULL,
  ended_at timestamptz,
  duration_ms bigint NOT NULL DEFAULT 0 CHECK (duration_ms BETWEEN 0 AND 604800000),
  language text NOT NULL DEFAULT 'de' CHECK (language IN ('de', 'en')),
  legal_confirmation_at timestamptz NOT NULL,
  analysis_status text NOT NULL DEFAULT 'live'
    CHECK (analysis_status IN ('live', 'finalizing', 'ready', 'failed_finalization')),
  finalization_progress double precision NOT NULL DEFAULT 0 CHECK (finalization_progress BETWEEN 0 AND 1),
  finalization_revision integer NOT NULL DEFAULT 0,
  analysis_model_version text,
  finalization_error text,
  evaluation_opt_in boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CHECK ((session_type = 'game') = (game_id IS NOT NULL))
);
CREATE INDEX radio_protocol_sessions_org_idx ON public.radio_protocol_sessions (organization_id, started_at DESC);

CREATE TABLE public.radio_protocol_segments (
  id uuid PRIMARY KEY,
  session_id uuid NOT NULL REFERENCES public.radio_protocol_sessions (id) ON DELETE CASCADE,
  sequence_no integer NOT NULL CHECK (sequence_no BETWEEN 0 AND 1000000),
  started_offset_ms bigint NOT NULL CHECK (started_offset_ms >= 0),
  ended_offset_ms bigint NOT NULL,
  byte_size bigint NOT NULL CHECK (byte_size BETWEEN 45 AND 10485760),
  sha256 text NOT NULL CHECK (sha256 ~ '^[0-9a-f]{64}$'),
  storage_path text NOT NULL,
  mime_type text NOT NULL DEFAULT 'audio/wav' CHECK (mime_type IN ('audio/wav', 'audio/mp4')),
  status text NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'processing', 'complete', 'failed')),
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (session_id, sequence_no),
  CHECK (ended_offset_ms >= started_offset_ms)
);

CREATE TABLE public.radio_protocol_entries (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  session_id uuid NOT NULL REFERENCES public.radio_protocol_sessions (id) ON DELETE CASCADE,
  segment_id uuid REFERENCES public.radio_protocol_segments (id) ON DELETE SET NULL,
  start_offset_ms bigint NOT NULL DEFAULT 0,
  end_offset_ms bigint NOT NULL DEFAULT 0,
  raw_text text NOT NULL DEFAULT '',
  edited_text text CHECK (length(edited_text) <= 4000),
  normalized_text text,
  speaker_cluster text NOT NULL DEFAULT 'speaker_1',
  speaker_label text CHECK (length(speaker_label) <= 200),
  speaker_confidence double precision,
  identity_confidence double precision CHECK (identity_confidence BETWEEN 0 AND 1),
  identity_source text NOT NULL DEFAULT 'unknown' CHECK (identity_source IN ('unknown', 'manual', 'alias', 'voice_profile')),
  needs_review boolean NOT NULL DEFAULT true,
  turn_id text,
  revision integer NOT NULL DEFAULT 0,
  analysis_state text NOT NULL DEFAULT 'provisional' CHECK (analysis_state IN ('provisional', 'final', 'manual')),
  role_label text,
  person_label text,
  word_timestamps jsonb NOT NULL DEFAULT '[]'::jsonb,
  identity_candidates jsonb NOT NULL DEFAULT '[]'::jsonb,
  identity_evidence jsonb NOT NULL DEFAULT '{}'::jsonb,
  corrected_by uuid REFERENCES public.members (id) ON DELETE SET NULL,
  corrected_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX radio_protocol_entries_session_idx ON public.radio_protocol_entries (session_id, start_offset_ms);

CREATE TABLE public.radio_protocol_aliases (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  canonical_label text NOT NULL CHECK (length(canonical_label) BETWEEN 1 AND 200),
  aliases text[] NOT NULL DEFAULT '{}' CHECK (cardinality(aliases) <= 50),
  phrase_patterns text[] NOT NULL DEFAULT '{}' CHECK (cardinality(phrase_patterns) <= 50),
  entity_type text NOT NULL DEFAULT 'person' CHECK (entity_type IN ('person', 'call_sign')),
  role_label text CHECK (length(role_label) <= 200),
  person_label text CHECK (length(person_label) <= 200),
  created_by uuid REFERENCES public.members (id) ON DELETE SET NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE TABLE public.radio_protocol_voice_profiles (
  id uuid PRIMARY KEY,
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  alias_id uuid REFERENCES public.radio_protocol_aliases (id) ON DELETE SET NULL,
  role_label text CHECK (length(role_label) <= 200),
  person_label text CHECK (length(person_label) <= 200),
  status text NOT NULL DEFAULT 'recording' CHECK (status IN ('recording', 'ready', 'failed')),
  created_by uuid REFERENCES public.members (id) ON DELETE SET NULL,
  sample_seconds double precision NOT NULL DEFAULT 0,
  quality_score double precision,
  model_version text,
  last_error text,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

-- Failure hooks of the stand-in functions, for tests: set by the service role alone.
CREATE TABLE quorvel.radio_protocol_hooks (
  session_id uuid PRIMARY KEY,
  fail_segment_sequence integer,
  -- 'refuse': the request is refused; 'fail': accepted, and the analysis fails.
  fail_finalization text CHECK (fail_finalization IN ('refuse', 'fail'))
);
REVOKE ALL ON quorvel.radio_protocol_hooks FROM PUBLIC, anon, authenticated;
GRANT ALL ON quorvel.radio_protocol_hooks TO service_role;

CREATE FUNCTION quorvel.radio_session_org(p_session_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT organization_id FROM public.radio_protocol_sessions WHERE id = p_session_id
$$;

-- The session is the caller's own recording: its account and one of its members.
CREATE FUNCTION quorvel.radio_session_is_mine(p_session_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.radio_protocol_sessions s
                 WHERE s.id = p_session_id AND s.recorded_by_user = auth.uid() AND auth.uid() IS NOT NULL
                   AND s.created_by IN (SELECT quorvel.my_member_ids()))
$$;

-- ---------------------------------------------------------------------------------------------
-- Who writes what. Clients write only the columns the app writes; the analysis columns, the
-- segments' processing state and the entries' texts are the server functions'.
REVOKE ALL ON public.radio_protocol_sessions, public.radio_protocol_segments, public.radio_protocol_entries,
  public.radio_protocol_aliases, public.radio_protocol_voice_profiles FROM anon, authenticated;
GRANT SELECT ON public.radio_protocol_sessions, public.radio_protocol_segments, public.radio_protocol_entries,
  public.radio_protocol_aliases, public.radio_protocol_voice_profiles TO authenticated;
GRANT INSERT (id, organization_id, game_id, created_by, session_type, title, status, started_at, ended_at,
              duration_ms, language, legal_confirmation_at, analysis_status, finalization_progress,
              finalization_revision, evaluation_opt_in)
  ON public.radio_protocol_sessions TO authenticated;
GRANT UPDATE (status, ended_at, duration_ms, updated_at) ON public.radio_protocol_sessions TO authenticated;
GRANT INSERT (id, session_id, sequence_no, started_offset_ms, ended_offset_ms, byte_size, sha256, storage_path,
              mime_type)
  ON public.radio_protocol_segments TO authenticated;
GRANT UPDATE (edited_text, speaker_label, identity_confidence, identity_source, analysis_state, needs_review,
              corrected_by, corrected_at, updated_at)
  ON public.radio_protocol_entries TO authenticated;
GRANT INSERT (id, organization_id, canonical_label, aliases, phrase_patterns, entity_type, role_label, person_label,
              created_by, updated_at),
      UPDATE (canonical_label, aliases, phrase_patterns, entity_type, role_label, person_label, updated_at),
      DELETE
  ON public.radio_protocol_aliases TO authenticated;
GRANT INSERT (id, organization_id, alias_id, role_label, person_label, status, created_by), DELETE
  ON public.radio_protocol_voice_profiles TO authenticated;
GRANT ALL ON public.radio_protocol_sessions, public.radio_protocol_segments, public.radio_protocol_entries,
  public.radio_protocol_aliases, public.radio_protocol_voice_profiles TO service_role;

ALTER TABLE public.radio_protocol_sessions ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.radio_protocol_segments ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.radio_protocol_entries ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.radio_protocol_aliases ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.radio_protocol_voice_profiles ENABLE ROW LEVEL SECURITY;

CREATE POLICY radio_sessions_read ON public.radio_protocol_sessions FOR SELECT
  USING (quorvel.radio_may('read:radio_protocol', organization_id));
-- A new session starts live, by a member of the caller in that club, for one of the club's games.
CREATE POLICY radio_sessions_insert ON public.radio_protocol_sessions FOR INSERT
  WITH CHECK (quorvel.radio_may('write:radio_protocol_sessions', organization_id)
              AND created_by = quorvel.current_member_id(organization_id)
              AND recorded_by_user = auth.uid()
              AND analysis_status = 'live' AND finalization_progress = 0 AND finalization_revision = 0
              AND status IN ('recording', 'paused', 'interrupted', 'uploading', 'processing')
              AND (radio_protocol_sessions.game_id IS NULL OR EXISTS (
                     SELECT 1 FROM public.games g
                     WHERE g.id = radio_protocol_sessions.game_id
                       AND g.organization_id = radio_protocol_sessions.organization_id AND g.sync_deleted_at IS NULL)));
CREATE POLICY radio_sessions_update ON public.radio_protocol_sessions FOR UPDATE
  USING (quorvel.radio_may('write:radio_protocol_sessions', organization_id) AND quorvel.radio_session_is_mine(id))
  WITH CHECK (status IN ('recording', 'paused', 'interrupted', 'uploading', 'processing'));

CREATE POLICY radio_segments_read ON public.radio_protocol_segments FOR SELECT
  USING (quorvel.radio_may('read:radio_protocol', quorvel.radio_session_org(session_id)));
-- A segment of the caller's own session, at the object path its content names.
CREATE POLICY radio_segments_insert ON public.radio_protocol_segments FOR INSERT
  WITH CHECK (quorvel.radio_may('write:radio_protocol_segments', quorvel.radio_session_org(session_id))
              AND quorvel.radio_session_is_mine(session_id)
              AND storage_path = format('%s/%s/%s_%s.wav', quorvel.radio_session_org(session_id), session_id,
                                        lpad(sequence_no::text, 6, '0'), left(sha256, 16)));

CREATE POLICY radio_entries_read ON public.radio_protocol_entries FOR SELECT
  USING (quorvel.radio_may('read:radio_protocol', quorvel.radio_session_org(session_id)));
CREATE POLICY radio_entries_correct ON public.radio_protocol_entries FOR UPDATE
  USING (quorvel.radio_may('write:radio_protocol_entries', quorvel.radio_session_org(session_id)))
  WITH CHECK (analysis_state = 'manual');

CREATE POLICY radio_aliases_read ON public.radio_protocol_aliases FOR SELECT
  USING (quorvel.radio_may('read:radio_protocol', organization_id));
CREATE POLICY radio_aliases_insert ON public.radio_protocol_aliases FOR INSERT
  WITH CHECK (quorvel.radio_may('write:radio_protocol_aliases', organization_id));
CREATE POLICY radio_aliases_update ON public.radio_protocol_aliases FOR UPDATE
  USING (quorvel.radio_may('write:radio_protocol_aliases', organization_id))
  WITH CHECK (quorvel.radio_may('write:radio_protocol_aliases', organization_id));
CREATE POLICY radio_aliases_delete ON public.radio_protocol_aliases FOR DELETE
  USING (quorvel.radio_may('write:radio_protocol_aliases', organization_id));

CREATE POLICY radio_profiles_read ON public.radio_protocol_voice_profiles FOR SELECT
  USING (quorvel.radio_may('read:radio_protocol', organization_id));
CREATE POLICY radio_profiles_insert ON public.radio_protocol_voice_profiles FOR INSERT
  WITH CHECK (quorvel.radio_may('write:radio_protocol_voice_profiles', organization_id) AND status = 'recording'
              AND (radio_protocol_voice_profiles.alias_id IS NULL OR EXISTS (
                     SELECT 1 FROM public.radio_protocol_aliases a
                     WHERE a.id = radio_protocol_voice_profiles.alias_id
                       AND a.organization_id = radio_protocol_voice_profiles.organization_id)));
CREATE POLICY radio_profiles_delete ON public.radio_protocol_voice_profiles FOR DELETE
  USING (quorvel.radio_may('write:radio_protocol_voice_profiles', organization_id));

-- The creator and the corrector are the caller's member in the club, whatever the row says.
CREATE FUNCTION quorvel.radio_stamp_member() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN NEW;
  END IF;
  IF TG_TABLE_NAME = 'radio_protocol_entries' THEN
    NEW.corrected_by := quorvel.current_member_id(quorvel.radio_session_org(NEW.session_id));
    NEW.corrected_at := now();
  ELSIF TG_OP = 'INSERT' THEN
    NEW.created_by := quorvel.current_member_id(NEW.organization_id);
  END IF;
  NEW.updated_at := now();
  RETURN NEW;
END
$$;
CREATE TRIGGER radio_entries_corrector BEFORE UPDATE ON public.radio_protocol_entries
  FOR EACH ROW EXECUTE FUNCTION quorvel.radio_stamp_member();
CREATE TRIGGER radio_aliases_creator BEFORE INSERT OR UPDATE ON public.radio_protocol_aliases
  FOR EACH ROW EXECUTE FUNCTION quorvel.radio_stamp_member();
CREATE TRIGGER radio_profiles_creator BEFORE INSERT ON public.radio_protocol_voice_profiles
  FOR EACH ROW EXECUTE FUNCTION quorvel.radio_stamp_member();

-- The session row's own stamp: its recording account is the token's, on every write.
CREATE FUNCTION quorvel.radio_session_stamp() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF auth.role() <> 'service_role' THEN
    IF TG_OP = 'INSERT' THEN
      NEW.recorded_by_user := auth.uid();
    END IF;
    NEW.updated_at := now();
  END IF;
  RETURN NEW;
END
$$;
CREATE TRIGGER radio_sessions_stamp BEFORE INSERT OR UPDATE ON public.radio_protocol_sessions
  FOR EACH ROW EXECUTE FUNCTION quorvel.radio_session_stamp();

ALTER PUBLICATION supabase_realtime ADD TABLE public.radio_protocol_sessions, public.radio_protocol_segments,
  public.radio_protocol_entries;

-- ---------------------------------------------------------------------------------------------
-- Buckets: segments under <club>/<session>/<file>, voice samples under <club>/<profile>.wav.
INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types) VALUES
  ('radio-protocol-audio', 'radio-protocol-audio', false, 10485760, ARRAY['audio/wav', 'audio/mp4']),
  ('radio-profile-enrollment', 'radio-profile-enrollment', false, 52428800, ARRAY['audio/wav'])
ON CONFLICT (id) DO NOTHING;

CREATE POLICY radio_audio_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'radio-protocol-audio'
         AND quorvel.radio_may('read:radio_protocol', storage.try_uuid((storage.foldername(name))[1])));
CREATE POLICY radio_audio_objects_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'radio-protocol-audio' AND array_length(storage.foldername(name), 1) = 2
              AND quorvel.radio_session_org(storage.try_uuid((storage.foldername(name))[2]))
                  = storage.try_uuid((storage.foldername(name))[1])
              AND quorvel.radio_session_is_mine(storage.try_uuid((storage.foldername(name))[2]))
              AND quorvel.radio_may('write:radio_protocol_segments', storage.try_uuid((storage.foldername(name))[1])));
CREATE POLICY radio_enrollment_objects_read ON storage.objects FOR SELECT
  USING (bucket_id = 'radio-profile-enrollment'
         AND quorvel.radio_may('write:radio_protocol_voice_profiles', storage.try_uuid((storage.foldername(name))[1])));
CREATE POLICY radio_enrollment_objects_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'radio-profile-enrollment' AND array_length(storage.foldername(name), 1) = 1
              AND quorvel.radio_may('write:radio_protocol_voice_profiles', storage.try_uuid((storage.foldername(name))[1])));
CREATE POLICY radio_enrollment_objects_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'radio-profile-enrollment'
         AND quorvel.radio_may('write:radio_protocol_voice_profiles', storage.try_uuid((storage.foldername(name))[1])));

-- ---------------------------------------------------------------------------------------------
-- The server functions' stand-ins; each answers {"status", "body"}.

CREATE FUNCTION quorvel.radio_answer(p_status integer, p_body jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('status', p_status, 'body', p_body)
$$;

-- "process-radio-protocol-segment" {segmentId}: one provisional entry per segment, the segment
-- complete; again for the same segment changes nothing. A hook makes the segment fail.
CREATE FUNCTION quorvel.radio_process_segment(p_body jsonb) RETURNS jsonb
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

-- "finalize-radio-protocol" {sessionId, force?}: the final protocol at once: every provisional
-- entry becomes final, the session ready. Hooks refuse the request or fail the analysis.
CREATE FUNCTION quorvel.radio_finalize(p_body jsonb) RETURNS jsonb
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
  SET analysis_status = 'ready', finalization_progress = 1, finalization_revision = finalization_revision + 1,
      analysis_model_version = 'local-stand-in-1', finalization_error = NULL, updated_at = now()
  WHERE id = v_session.id;
  RETURN quorvel.radio_answer(200, jsonb_build_object('sessionId', v_session.id, 'status', 'ready'));
END
$$;

-- "delete-radio-protocol" {sessionId}: the session with its segments, entries and audio; by its
-- recorder or by whoever holds the rulebook's keys. A session that is gone answers NOT_FOUND.
CREATE FUNCTION quorvel.radio_delete(p_body jsonb) RETURNS jsonb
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

-- "enroll-radio-voice-profile" {profileId, storagePath}: a sample of at least 120 s of 16 kHz
-- mono 16-bit audio makes the profile ready; a shorter one is refused and the row stays.
CREATE FUNCTION quorvel.radio_enroll(p_body jsonb) RETURNS jsonb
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

REVOKE EXECUTE ON FUNCTION quorvel.radio_protocol_enabled(uuid), quorvel.radio_may(text, uuid),
  quorvel.radio_session_org(uuid), quorvel.radio_session_is_mine(uuid), quorvel.radio_stamp_member(),
  quorvel.radio_session_stamp(), quorvel.radio_process_segment(jsonb), quorvel.radio_finalize(jsonb),
  quorvel.radio_delete(jsonb), quorvel.radio_enroll(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.radio_protocol_enabled(uuid), quorvel.radio_may(text, uuid),
  quorvel.radio_session_org(uuid), quorvel.radio_session_is_mine(uuid), quorvel.radio_process_segment(jsonb),
  quorvel.radio_finalize(jsonb), quorvel.radio_delete(jsonb), quorvel.radio_enroll(jsonb)
  TO authenticated, service_role;
-- The storage rules above are asked for every reader of storage.objects, the anonymous readers of
-- public buckets included; for them the predicates answer false.
GRANT EXECUTE ON FUNCTION quorvel.radio_protocol_enabled(uuid), quorvel.radio_may(text, uuid),
  quorvel.radio_session_org(uuid), quorvel.radio_session_is_mine(uuid) TO anon;
