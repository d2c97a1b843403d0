CREATE OR REPLACE FUNCTION quorvel.account_error(p_status integer, p_error text, p_keep boolean DEFAULT false)
RETURNS jsonb LANGUAGE sql IMMUTABLE AS $$
  SELECT quorvel.account_answer(p_status, jsonb_build_object('success', false, 'error', p_error,
                                                             'code', quorvel.account_error_code(p_error)), p_keep)
$$;

REVOKE ALL ON FUNCTION quorvel.account_error(p_status integer, p_error text, p_keep boolean) FROM PUBLIC, anon, authenticated, service_role, authenticator;
