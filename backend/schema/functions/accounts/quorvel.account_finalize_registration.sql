CREATE OR REPLACE FUNCTION quorvel.account_finalize_registration(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_answer jsonb := quorvel.account_finalize_registration_before_consents(p_body);
BEGIN
  IF (v_answer ->> 'status')::integer = 200 THEN
    PERFORM quorvel.registration_store_consents(p_body, (v_answer -> 'body' ->> 'organizationId')::uuid, NULL);
  END IF;
  RETURN v_answer;
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_finalize_registration(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_finalize_registration(p_body jsonb) TO anon, authenticated, service_role;
