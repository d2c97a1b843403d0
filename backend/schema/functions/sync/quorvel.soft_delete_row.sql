-- Deletes through the REST interface become tombstones, so the organisation mirror sees them.
-- Rows removed by a cascade (a deeper trigger level) go for real.
CREATE OR REPLACE FUNCTION quorvel.soft_delete_row() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF pg_trigger_depth() > 1 THEN
    RETURN OLD;
  END IF;
  EXECUTE format('UPDATE %s SET sync_deleted_at = now() WHERE id = $1 AND sync_deleted_at IS NULL',
                 TG_RELID::regclass)
    USING OLD.id;
  RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.soft_delete_row() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.soft_delete_row() TO anon, authenticated, service_role;

DROP TRIGGER IF EXISTS soft_delete ON public.club_brand_publications;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.club_brand_publications FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.competitions;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.competitions FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.dashboard_dismissed_games;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.dashboard_dismissed_games FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_chat_messages;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_chat_messages
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_chat_read_status;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_chat_read_status
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

-- A delete leaves a tombstone for the mirror.
DROP TRIGGER IF EXISTS soft_delete ON public.game_files;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_files
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_guest_access;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_guest_access FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_invite_codes;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_invite_codes FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_log_audio;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_log_audio FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_logs;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_logs FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_member_invitations;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_member_invitations FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_seasons;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_seasons FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_stadium_map_positions;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_stadium_map_positions
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_stadium_maps;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_stadium_maps FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_ties;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_ties FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_todos;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_todos
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_unit_layouts;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_unit_layouts
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.game_units;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_units
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.games;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.games FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.geo_stadium_maps;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.geo_stadium_maps FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.legal_document_versions;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.legal_document_versions FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.member_legal_document_acceptances;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.member_legal_document_acceptances FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.member_legal_document_consent_log;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.member_legal_document_consent_log FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.member_live_locations;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.member_live_locations
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.member_notifications;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.member_notifications FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.member_roles;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.member_roles
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.members;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.members FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.org_beta_features;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.org_beta_features FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.organization_legal_consent_log;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.organization_legal_consent_log FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.organization_legal_document_acceptances;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.organization_legal_document_acceptances FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.organizations;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.organizations FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.permissions;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.permissions FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.position_checkin_logs;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.position_checkin_logs
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.position_checkins;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.position_checkins FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.position_coordinates;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.position_coordinates
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.radio_partner_layout_units;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.radio_partner_layout_units FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.radio_partner_layouts;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.radio_partner_layouts FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.radio_roles;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.radio_roles FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.role_permissions;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.role_permissions
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.roles;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.roles FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.stadium_locations;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.stadium_locations FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.stadium_maps;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.stadium_maps FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

DROP TRIGGER IF EXISTS soft_delete ON public.units;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.units FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();
