-- The account procedures hash passwords at the gateway's configured cost, as its auth endpoints
-- do: the gateway sets quorvel.password_hash_cost in the request's transaction. A direct SQL
-- caller (no setting, or one bcrypt refuses) gets the production cost. Registration runs under
-- the anon role's short statement limit, and the fixed production cost was nearly all of that
-- statement's work, also in the test runs whose gateway hashes cheaply.
CREATE OR REPLACE FUNCTION quorvel.account_password_hash(p_password text) RETURNS text
LANGUAGE sql VOLATILE AS $$
  SELECT extensions.crypt(p_password, extensions.gen_salt('bf',
    CASE WHEN current_setting('quorvel.password_hash_cost', true) ~ '^([4-9]|[12][0-9]|3[01])$'
         THEN current_setting('quorvel.password_hash_cost', true)::int
         ELSE 10 END))
$$;

REVOKE ALL ON FUNCTION quorvel.account_password_hash(p_password text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
