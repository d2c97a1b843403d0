-- ---------------------------------------------------------------------------------------------
-- Helpers.
CREATE OR REPLACE FUNCTION quorvel.account_answer(p_status integer, p_body jsonb, p_keep boolean DEFAULT false)
RETURNS jsonb LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('status', p_status, 'body', p_body, 'keep', p_keep)
$$;

REVOKE ALL ON FUNCTION quorvel.account_answer(p_status integer, p_body jsonb, p_keep boolean) FROM PUBLIC, anon, authenticated, service_role, authenticator;
