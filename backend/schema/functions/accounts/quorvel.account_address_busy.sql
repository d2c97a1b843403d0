-- Requests of one kind from one calling address within the last quarter hour.
CREATE OR REPLACE FUNCTION quorvel.account_address_busy(p_count bigint) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_count >= 10
$$;

REVOKE ALL ON FUNCTION quorvel.account_address_busy(p_count bigint) FROM PUBLIC, anon, authenticated, service_role, authenticator;
