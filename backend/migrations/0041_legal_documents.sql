-- Published PDF versions of the five legal document kinds, per language, and their bucket.
-- Everyone may read them (registration shows them before there is an account); only service
-- administrators publish and remove them.

CREATE TABLE public.legal_document_versions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  document_key text NOT NULL CHECK (document_key IN ('privacy_policy', 'dpa', 'license_agreement', 'terms', 'tom')),
  language_code text NOT NULL DEFAULT 'de' CHECK (language_code IN ('de', 'en')),
  title text NOT NULL DEFAULT '',
  version_number integer NOT NULL CHECK (version_number > 0),
  file_name text NOT NULL DEFAULT '',
  storage_bucket text NOT NULL DEFAULT 'legal_documents',
  storage_path text,
  fallback_asset_path text,
  file_size_bytes bigint,
  content_type text DEFAULT 'application/pdf',
  requires_consent boolean NOT NULL DEFAULT true,
  is_current boolean NOT NULL DEFAULT false,
  notes text,
  published_at timestamptz NOT NULL DEFAULT now(),
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (document_key, language_code, version_number)
);

SELECT quorvel.attach_sync_columns('public.legal_document_versions');

-- Exactly one current version per kind and language (publication unmarks the old one first).
CREATE UNIQUE INDEX legal_document_versions_one_current
  ON public.legal_document_versions (document_key, language_code) WHERE is_current;

ALTER TABLE public.legal_document_versions ENABLE ROW LEVEL SECURITY;

INSERT INTO storage.buckets (id, name, public, allowed_mime_types)
VALUES ('legal_documents', 'legal_documents', false, ARRAY['application/pdf']) ON CONFLICT DO NOTHING;
