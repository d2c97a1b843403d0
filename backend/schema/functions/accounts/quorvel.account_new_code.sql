CREATE OR REPLACE FUNCTION quorvel.account_new_code() RETURNS text
LANGUAGE sql VOLATILE AS $$
  SELECT lpad(((('x' || encode(extensions.gen_random_bytes(4), 'hex'))::bit(32)::bigint) % 1000000)::text, 6, '0')
$$;

REVOKE ALL ON FUNCTION quorvel.account_new_code() FROM PUBLIC, anon, authenticated, service_role, authenticator;
