-- The digits of a phone number, as the auth endpoints store it.
CREATE OR REPLACE FUNCTION quorvel.account_phone_digits(p_phone text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT regexp_replace(coalesce(p_phone, ''), '[^0-9]', '', 'g')
$$;

REVOKE ALL ON FUNCTION quorvel.account_phone_digits(p_phone text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
