CREATE OR REPLACE FUNCTION quorvel.account_text(p_body jsonb, p_key text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN jsonb_typeof(p_body -> p_key) = 'string' THEN p_body ->> p_key END
$$;

REVOKE ALL ON FUNCTION quorvel.account_text(p_body jsonb, p_key text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
