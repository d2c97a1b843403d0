-- The folders of an object name ("a/b/c.png" -> {a,b}), as policies on storage.objects use them.
CREATE OR REPLACE FUNCTION storage.foldername(p_name text) RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT (string_to_array(p_name, '/'))[1:greatest(array_length(string_to_array(p_name, '/'), 1) - 1, 0)]
$$;

REVOKE ALL ON FUNCTION storage.foldername(p_name text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION storage.foldername(p_name text) TO PUBLIC, anon, authenticated, service_role;
