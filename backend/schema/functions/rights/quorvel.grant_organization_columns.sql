-- The flag is the operators' to set: readable by the clients, never writable by them.
CREATE OR REPLACE FUNCTION quorvel.grant_organization_columns() RETURNS void
LANGUAGE plpgsql AS $$
DECLARE
  v_columns text;
  v_writable text;
BEGIN
  SELECT string_agg(quote_ident(column_name), ', ' ORDER BY ordinal_position) INTO v_columns
  FROM information_schema.columns
  WHERE table_schema = 'public' AND table_name = 'organizations' AND column_name <> 'password_hash';
  SELECT string_agg(quote_ident(column_name), ', ' ORDER BY ordinal_position) INTO v_writable
  FROM information_schema.columns
  WHERE table_schema = 'public' AND table_name = 'organizations'
    AND column_name NOT IN ('id', 'organization_id', 'password_hash', 'created_at', 'sync_updated_at',
                            'sync_revision', 'sync_deleted_at', 'is_private_pool');
  REVOKE SELECT, UPDATE ON public.organizations FROM anon, authenticated;
  EXECUTE format('GRANT SELECT (%s) ON public.organizations TO anon, authenticated', v_columns);
  EXECUTE format('GRANT UPDATE (%s) ON public.organizations TO authenticated', v_writable);
END
$$;

REVOKE ALL ON FUNCTION quorvel.grant_organization_columns() FROM PUBLIC, anon, authenticated, service_role, authenticator;
