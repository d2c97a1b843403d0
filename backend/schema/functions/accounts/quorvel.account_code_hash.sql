CREATE OR REPLACE FUNCTION quorvel.account_code_hash(p_request uuid, p_code text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT encode(extensions.digest(p_request::text || ':' || btrim(coalesce(p_code, '')), 'sha256'), 'hex')
$$;

REVOKE ALL ON FUNCTION quorvel.account_code_hash(p_request uuid, p_code text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
