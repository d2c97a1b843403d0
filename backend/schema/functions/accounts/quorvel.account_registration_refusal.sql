-- Why a registration request cannot be used for an account now; null when it can.
CREATE OR REPLACE FUNCTION quorvel.account_registration_refusal(p_row quorvel.registration_requests) RETURNS jsonb
LANGUAGE sql STABLE AS $$
  SELECT CASE
    WHEN p_row.id IS NULL THEN quorvel.account_error(404, 'Registration request not found')
    WHEN p_row.completed_at IS NOT NULL THEN quorvel.account_error(409, 'Registration already completed')
    WHEN p_row.verified_at IS NULL THEN quorvel.account_error(403, 'Email not verified')
    WHEN p_row.verified_at < now() - interval '24 hours' THEN quorvel.account_error(410, 'Verification expired')
    WHEN EXISTS (SELECT 1 FROM auth.users u WHERE u.email = p_row.email)
      THEN quorvel.account_error(409, 'A user with this email address has already been registered')
  END
$$;

REVOKE ALL ON FUNCTION quorvel.account_registration_refusal(p_row quorvel.registration_requests) FROM PUBLIC, anon, authenticated, service_role, authenticator;
