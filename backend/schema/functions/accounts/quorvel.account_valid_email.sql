CREATE OR REPLACE FUNCTION quorvel.account_valid_email(p_email text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(p_email ~ '^[^@\s]+@[^@\s]+\.[^@\s]+$', false)
$$;

REVOKE ALL ON FUNCTION quorvel.account_valid_email(p_email text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
