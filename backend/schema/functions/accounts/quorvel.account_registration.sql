CREATE OR REPLACE FUNCTION quorvel.account_registration(p_id text) RETURNS quorvel.registration_requests
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row registration_requests;
BEGIN
  IF storage.try_uuid(p_id) IS NULL THEN
    RETURN NULL;
  END IF;
  SELECT * INTO v_row FROM registration_requests WHERE id = p_id::uuid FOR UPDATE;
  RETURN v_row;
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_registration(p_id text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
