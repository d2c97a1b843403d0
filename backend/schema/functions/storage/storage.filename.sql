CREATE OR REPLACE FUNCTION storage.filename(p_name text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT (string_to_array(p_name, '/'))[array_length(string_to_array(p_name, '/'), 1)]
$$;

REVOKE ALL ON FUNCTION storage.filename(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION storage.filename(p_name text) TO PUBLIC, anon, authenticated, service_role;
