-- The user of a verified, not yet completed registration (created here); the request is marked
-- completed. Callers have checked the request.
CREATE OR REPLACE FUNCTION quorvel.account_registration_user(p_row quorvel.registration_requests) RETURNS uuid
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_user uuid;
BEGIN
  INSERT INTO auth.users (email, phone, encrypted_password, email_confirmed_at, phone_confirmed_at,
                          raw_app_meta_data)
  VALUES (p_row.email, CASE WHEN p_row.channel = 'sms' THEN p_row.phone END, p_row.password_hash,
          now(), CASE WHEN p_row.channel = 'sms' THEN now() END,
          jsonb_build_object('provider', 'email', 'providers', jsonb_build_array('email')))
  RETURNING id INTO v_user;
  UPDATE registration_requests SET completed_at = now() WHERE id = p_row.id;
  RETURN v_user;
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_registration_user(p_row quorvel.registration_requests) FROM PUBLIC, anon, authenticated, service_role, authenticator;
