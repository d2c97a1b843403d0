CREATE OR REPLACE FUNCTION quorvel.guest_answer(p_success boolean, p_message text, p_extra jsonb DEFAULT '{}')
RETURNS jsonb
LANGUAGE sql IMMUTABLE AS $$
  SELECT jsonb_build_object('success', p_success, 'message', p_message) || p_extra
$$;
