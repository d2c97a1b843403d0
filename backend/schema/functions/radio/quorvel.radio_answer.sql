-- ---------------------------------------------------------------------------------------------
-- The server functions' stand-ins; each answers {"status", "body"}.
CREATE OR REPLACE FUNCTION quorvel.radio_answer(p_status integer, p_body jsonb) RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('status', p_status, 'body', p_body)
$$;
