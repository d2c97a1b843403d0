-- A club member may be created with only a name: the administrator hands over the member number
-- and the password, and the member signs in with them. Such an account still needs an address to
-- sign in by, so it gets one of its own under the reserved ".invalid" domain; nothing is ever sent
-- there, the member's own e-mail stays empty, and the account screens never show it.
CREATE OR REPLACE FUNCTION quorvel.account_is_sign_in_only_email(p_email text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(lower(p_email) LIKE '%@sign-in.quorvel.invalid', false)
$$;
