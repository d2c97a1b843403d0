-- The delta's question of a club's tables moves to the newest sync time alone, and the manifest and
-- it read one list of the tables:
--   quorvel.offline_sync_tables()        each mirrored table with how its rows belong to the
--                                        organisation ($1); global tables count as a whole
--   quorvel.offline_sync_summaries()     every table's summary as the caller can read it
--   public.get_offline_sync_watermarks() the newest sync time of each table: what a delta needs to
--                                        skip the tables with no row at or after its watermark
--   public.get_offline_sync_manifest()   as before, from the same list
-- The watermarks neither count nor sum the rows: a table costs a walk from its newest row back to
-- the first one the caller may read, where the manifest's counts pass over all of them.
--
-- The functions run as the caller (row-level security decides what is seen), read only the fixed
-- list below, and the public ones have a statement time limit of their own.
CREATE OR REPLACE FUNCTION quorvel.offline_sync_tables() RETURNS TABLE (name text, belongs text)
LANGUAGE sql IMMUTABLE AS $$
  VALUES
    ('organizations', 'id = $1'),
    ('members', 'organization_id = $1'),
    ('roles', 'organization_id = $1'),
    ('permissions', 'true'),
    ('legal_document_versions', 'true'),
    ('club_brand_publications', 'true'),
    ('member_roles', 'member_id IN (SELECT id FROM public.members WHERE organization_id = $1)'),
    ('role_permissions', 'role_id IN (SELECT id FROM public.roles WHERE organization_id = $1)'),
    ('game_seasons', 'organization_id = $1'),
    ('org_beta_features', 'organization_id = $1'),
    ('competitions', 'organization_id = $1'),
    ('game_ties', 'organization_id = $1'),
    ('games', 'organization_id = $1'),
    ('units', 'organization_id = $1'),
    ('game_units', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('game_unit_layouts', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('game_todos', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('game_logs', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('game_chat_messages', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('game_chat_read_status', 'message_id IN (SELECT c.id FROM public.game_chat_messages c JOIN public.games g '
                              'ON g.id = c.game_id WHERE g.organization_id = $1)'),
    ('game_invite_codes', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('game_guest_access', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('game_member_invitations', 'organization_id = $1'),
    ('radio_roles', 'organization_id = $1'),
    ('radio_partner_layouts', 'organization_id = $1'),
    ('radio_partner_layout_units', 'layout_id IN (SELECT id FROM public.radio_partner_layouts '
                                   'WHERE organization_id = $1)'),
    ('stadium_locations', 'organization_id = $1'),
    ('stadium_maps', 'organization_id = $1'),
    ('geo_stadium_maps', 'organization_id = $1'),
    ('position_coordinates', 'position_id IN (SELECT id FROM public.stadium_locations WHERE organization_id = $1)'),
    ('position_checkins', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('position_checkin_logs', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('game_stadium_maps', 'organization_id = $1'),
    ('game_stadium_map_positions', 'game_stadium_map_id IN (SELECT id FROM public.game_stadium_maps '
                                   'WHERE organization_id = $1)'),
    ('member_live_locations', 'organization_id = $1'),
    ('member_notifications', 'organization_id = $1'),
    ('organization_legal_document_acceptances', 'organization_id = $1'),
    ('organization_legal_consent_log', 'organization_id = $1'),
    ('member_legal_document_acceptances', 'member_id IN (SELECT id FROM public.members WHERE organization_id = $1)'),
    ('member_legal_document_consent_log', 'member_id IN (SELECT id FROM public.members WHERE organization_id = $1)'),
    ('game_files', 'game_id IN (SELECT id FROM public.games WHERE organization_id = $1)'),
    ('game_log_audio', 'game_log_id IN (SELECT l.id FROM public.game_logs l JOIN public.games g ON g.id = l.game_id '
                       'WHERE g.organization_id = $1)'),
    ('dashboard_dismissed_games', 'organization_id = $1')
$$;

REVOKE ALL ON FUNCTION quorvel.offline_sync_tables() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.offline_sync_tables() TO authenticated, service_role;
