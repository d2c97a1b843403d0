-- The caller's network address as the edge in front of the database reports it: the last entry of
-- X-Forwarded-For, the one the proxy itself appended (the local gateway sets the header to the
-- peer's address and drops whatever the client sent).
CREATE OR REPLACE FUNCTION quorvel.request_address() RETURNS text
LANGUAGE sql STABLE AS $$
  SELECT coalesce(btrim((regexp_split_to_array(
           coalesce(nullif(current_setting('request.headers', true), '')::json ->> 'x-forwarded-for', ''), ','))[
           cardinality(regexp_split_to_array(
             coalesce(nullif(current_setting('request.headers', true), '')::json ->> 'x-forwarded-for', ''), ','))]),
         '')
$$;

REVOKE ALL ON FUNCTION quorvel.request_address() FROM PUBLIC, anon, authenticated, service_role, authenticator;
