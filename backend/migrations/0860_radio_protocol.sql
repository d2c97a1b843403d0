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

ALTER PUBLICATION supabase_realtime ADD TABLE public.radio_protocol_sessions, public.radio_protocol_segments,
  public.radio_protocol_entries;

-- ---------------------------------------------------------------------------------------------
-- Buckets: segments under <club>/<session>/<file>, voice samples under <club>/<profile>.wav.
INSERT INTO storage.buckets (id, name, public, file_size_limit, allowed_mime_types) VALUES
  ('radio-protocol-audio', 'radio-protocol-audio', false, 10485760, ARRAY['audio/wav', 'audio/mp4']),
  ('radio-profile-enrollment', 'radio-profile-enrollment', false, 52428800, ARRAY['audio/wav'])
ON CONFLICT (id) DO NOTHING;
