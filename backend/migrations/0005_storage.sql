-- Object storage: the buckets the application uses and who may read, write and remove which
-- object names. The gateway runs every object request under the caller's role and claims, so
-- these rules on storage.objects decide exactly as on the hosted service. service_role passes
-- them (bucket management, server-side work).

-- User metadata of an upload (x-metadata), kept apart from the system's own metadata.
ALTER TABLE storage.objects ADD COLUMN IF NOT EXISTS user_metadata jsonb;

INSERT INTO storage.buckets (id, name, public) VALUES
  ('audio', 'audio', false),
  ('images', 'images', false),
  ('legal_documents', 'legal_documents', false),
  ('instructions_pdf', 'instructions_pdf', false)
ON CONFLICT (id) DO NOTHING;
