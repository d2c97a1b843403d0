-- Columns the trigger keeps anyway: they change on every write and say nothing a reader needs.
CREATE OR REPLACE FUNCTION quorvel.audit_row_data(p_row jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_row - 'sync_updated_at' - 'sync_revision'
$$;

REVOKE ALL ON FUNCTION quorvel.audit_row_data(p_row jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
