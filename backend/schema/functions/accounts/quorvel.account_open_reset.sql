-- The open reset request with this id, locked; none when it is unknown, used or expired.
CREATE OR REPLACE FUNCTION quorvel.account_open_reset(p_id text) RETURNS quorvel.password_reset_requests
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row password_reset_requests;
BEGIN
  IF storage.try_uuid(p_id) IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT * INTO v_row FROM password_reset_requests
  WHERE id = p_id::uuid AND consumed_at IS NULL AND expires_at > now() FOR UPDATE;
  RETURN v_row;
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_open_reset(p_id text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
