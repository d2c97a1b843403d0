-- The keys a code may grant and a guest may hold: the radio keys are never granted, whatever a
-- stored map says.
CREATE OR REPLACE FUNCTION quorvel.guest_granted_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT array_remove(array_remove(array_remove(quorvel.guest_permission_keys(), 'radio_create'), 'radio_edit'),
                      'radio_manage')
$$;

REVOKE ALL ON FUNCTION quorvel.guest_granted_keys() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.guest_granted_keys() TO PUBLIC, anon, authenticated, service_role;
