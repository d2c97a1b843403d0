-- Legal consents of organisations and members: one acceptance row per accepted document version
-- and a log of every accept and revoke. The member in whose name an organisation consents is the
-- caller's member in that organisation, whatever the request names.
--
-- document_version_id refers to legal_document_versions, which a later migration creates; that
-- migration adds the foreign keys (see quorvel.link_consent_document_versions below).
CREATE TABLE public.organization_legal_document_acceptances (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  document_version_id uuid,
  document_key text NOT NULL,
  version_number integer NOT NULL,
  member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  member_name text,
  accepted_at timestamptz NOT NULL DEFAULT now(),
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (organization_id, document_key, version_number)
);

CREATE TABLE public.member_legal_document_acceptances (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  document_version_id uuid,
  document_key text NOT NULL,
  version_number integer NOT NULL,
  accepted_at timestamptz NOT NULL DEFAULT now(),
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (member_id, document_key, version_number)
);

CREATE TABLE public.organization_legal_consent_log (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  member_name text,
  consent_type text NOT NULL,
  action text NOT NULL CHECK (action IN ('accepted', 'revoked')),
  document_version_id uuid,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX organization_legal_consent_log_idx
  ON public.organization_legal_consent_log (organization_id, consent_type, created_at);

CREATE TABLE public.member_legal_document_consent_log (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  document_version_id uuid,
  document_key text NOT NULL,
  action text NOT NULL CHECK (action IN ('accepted', 'revoked')),
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX member_legal_document_consent_log_idx
  ON public.member_legal_document_consent_log (member_id, document_key, created_at);

\ir ../schema/functions/legal/quorvel.link_consent_document_versions.sql
SELECT quorvel.link_consent_document_versions();

ALTER TABLE public.organization_legal_document_acceptances ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.member_legal_document_acceptances ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.organization_legal_consent_log ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.member_legal_document_consent_log ENABLE ROW LEVEL SECURITY;

GRANT SELECT, INSERT, UPDATE, DELETE ON public.organization_legal_document_acceptances,
  public.member_legal_document_acceptances TO authenticated;

GRANT SELECT, INSERT ON public.organization_legal_consent_log, public.member_legal_document_consent_log TO authenticated;

GRANT ALL ON public.organization_legal_document_acceptances, public.member_legal_document_acceptances,
  public.organization_legal_consent_log, public.member_legal_document_consent_log TO service_role;
