-- One current version per document and language among the live versions.
DROP INDEX public.legal_document_versions_one_current;

CREATE UNIQUE INDEX legal_document_versions_one_current ON public.legal_document_versions (document_key, language_code)
  WHERE is_current AND sync_deleted_at IS NULL;

CREATE INDEX IF NOT EXISTS members_live_auth_user_idx ON public.members (auth_user_id) WHERE sync_deleted_at IS NULL;

CREATE INDEX IF NOT EXISTS games_live_organization_idx ON public.games (organization_id) WHERE sync_deleted_at IS NULL;
