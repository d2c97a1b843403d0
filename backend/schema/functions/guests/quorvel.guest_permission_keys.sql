-- The guest rights a code may grant, in the order the invite-code editor shows them.
CREATE OR REPLACE FUNCTION quorvel.guest_permission_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['game_data_view', 'game_data_edit', 'game_control', 'todos_view', 'todos_create', 'todos_edit',
               'protocol_view', 'protocol_edit', 'radio_create', 'radio_edit', 'radio_manage', 'chat',
               'stadium_view', 'stadium_edit', 'location_view', 'location_share', 'position_qr_checkin',
               'settings_manage']
$$;

REVOKE ALL ON FUNCTION quorvel.guest_permission_keys() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.guest_permission_keys() TO anon, authenticated, service_role;
