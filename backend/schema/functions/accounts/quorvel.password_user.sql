-- The user whose password this is, or null; banned users never pass.
CREATE OR REPLACE FUNCTION quorvel.password_user(p_user_id uuid, p_password text) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = extensions, pg_temp AS $$
  SELECT u.id FROM auth.users u
  WHERE u.id = p_user_id AND u.encrypted_password IS NOT NULL AND coalesce(p_password, '') <> ''
    AND u.encrypted_password = extensions.crypt(p_password, u.encrypted_password)
    AND (u.banned_until IS NULL OR u.banned_until < now())
$$;

REVOKE ALL ON FUNCTION quorvel.password_user(p_user_id uuid, p_password text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
