-- A uuid from text, or null when the text is not one (object names come from callers).
CREATE OR REPLACE FUNCTION quorvel.try_uuid(p_text text) RETURNS uuid
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RETURN p_text::uuid;
EXCEPTION WHEN others THEN
  RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.try_uuid(p_text text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.try_uuid(p_text text) TO anon, authenticated, service_role;
