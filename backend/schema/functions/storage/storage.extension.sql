CREATE OR REPLACE FUNCTION storage.extension(p_name text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN storage.filename(p_name) LIKE '%.%'
              THEN lower(regexp_replace(storage.filename(p_name), '^.*\.', '')) ELSE '' END
$$;

REVOKE ALL ON FUNCTION storage.extension(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION storage.extension(p_name text) TO PUBLIC, anon, authenticated, service_role;
