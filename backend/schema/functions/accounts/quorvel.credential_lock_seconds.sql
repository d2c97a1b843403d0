-- Seconds until the longest lock among keys ends; 0 when none is locked.
CREATE OR REPLACE FUNCTION quorvel.credential_lock_seconds(p_keys text[]) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT coalesce(max(ceil(extract(epoch FROM a.locked_until - now())))::integer, 0)
  FROM quorvel.credential_attempts a
  WHERE a.attempt_key = ANY (p_keys) AND a.locked_until > now()
$$;

REVOKE ALL ON FUNCTION quorvel.credential_lock_seconds(p_keys text[]) FROM PUBLIC, anon, authenticated, service_role, authenticator;
