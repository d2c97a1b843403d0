-- The sync manifest of one organisation: a summary of every mirrored table as the caller can read
-- it, so a client compares one small answer with the one it stored and skips the mirror run when
-- nothing changed. Each table contributes its row count, newest sync time and revision sum (the
-- trigger-kept sync columns move on every insert, update and tombstone); the ids of the games the
-- caller can read make a change of game visibility show even when no row changed.
--
-- The function runs as the caller (row-level security decides what is counted), reads only the
-- fixed list of tables below, and has a statement time limit of its own.

CREATE OR REPLACE FUNCTION public.get_offline_sync_manifest(p_organization_id uuid) RETURNS jsonb
LANGUAGE plpgsql STABLE SECURITY INVOKER SET search_path = public, pg_temp SET statement_timeout = '10s' AS $$
DECLARE
  v_tables jsonb := '{}'::jsonb;
  v_entry record;
  v_summary jsonb;
BEGIN
  IF auth.uid() IS NULL THEN
    RAISE EXCEPTION 'not signed in' USING ERRCODE = '42501';
  END IF;
  IF p_organization_id IS NULL THEN
    RAISE EXCEPTION 'p_organization_id is required' USING ERRCODE = '22023';
  END IF;
  -- How each table's rows belong to the organisation ($1); global tables count as a whole.
  FOR v_entry IN SELECT * FROM (VALUES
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
  ) AS t (name, belongs) LOOP
    -- Optional tables that this backend does not have are left out.
    CONTINUE WHEN to_regclass('public.' || quote_ident(v_entry.name)) IS NULL;
    EXECUTE format('SELECT jsonb_build_object(''n'', count(*), ''at'', max(sync_updated_at), '
                   '''rev'', coalesce(sum(sync_revision), 0)) FROM public.%I WHERE %s',
                   v_entry.name, v_entry.belongs)
      INTO v_summary USING p_organization_id;
    v_tables := v_tables || jsonb_build_object(v_entry.name, v_summary);
  END LOOP;
  RETURN jsonb_build_object(
    'organization_id', p_organization_id,
    'tables', v_tables,
    'visible_games', (SELECT md5(coalesce(string_agg(g.id::text, ',' ORDER BY g.id), ''))
                        FROM public.games g
                       WHERE g.organization_id = p_organization_id AND g.sync_deleted_at IS NULL));
END;
$$;

REVOKE ALL ON FUNCTION public.get_offline_sync_manifest(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.get_offline_sync_manifest(uuid) TO authenticated, service_role;
