-- A folder name as a uuid, or null when it is none (a policy must not fail on a stray name).
CREATE OR REPLACE FUNCTION storage.try_uuid(p_text text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_text ~* '^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$'
              THEN p_text::uuid END
$$;

REVOKE ALL ON FUNCTION storage.try_uuid(p_text text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION storage.try_uuid(p_text text) TO PUBLIC, anon, authenticated, service_role;
