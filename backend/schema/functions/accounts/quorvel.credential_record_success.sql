-- A correct password clears the account's count; the address keeps its count so that one known
-- password does not reset the guessing of others.
CREATE OR REPLACE FUNCTION quorvel.credential_record_success(p_account_key text) RETURNS void
LANGUAGE sql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  DELETE FROM quorvel.credential_attempts WHERE attempt_key = p_account_key
$$;

REVOKE ALL ON FUNCTION quorvel.credential_record_success(p_account_key text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
