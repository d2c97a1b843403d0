-- Club number, hyphen, "1": the owner of the club.
CREATE OR REPLACE FUNCTION quorvel.is_owner_member_number(p_number text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(btrim(p_number) ~ '^[^-]+-1$', false)
$$;

REVOKE ALL ON FUNCTION quorvel.is_owner_member_number(p_number text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.is_owner_member_number(p_number text) TO anon, authenticated, service_role;
