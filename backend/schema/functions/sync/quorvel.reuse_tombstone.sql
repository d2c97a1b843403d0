-- ---------------------------------------------------------------------------------------------
-- A tombstone keeps its natural key; a new row with that key takes its place and id. The columns
-- compare in their own types now (codes, keys and names as well as ids).
CREATE OR REPLACE FUNCTION quorvel.reuse_tombstone() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_match text := '';
  v_column text;
  v_id uuid;
  v_revision bigint;
BEGIN
  FOREACH v_column IN ARRAY TG_ARGV LOOP
    v_match := v_match || format(' AND %1$I = ($1).%1$I', v_column);
  END LOOP;
  -- Runs one trigger level down, where soft_delete_row lets the row go for real.
  EXECUTE format('DELETE FROM %s WHERE sync_deleted_at IS NOT NULL%s RETURNING id, sync_revision',
                 TG_RELID::regclass, v_match)
    INTO v_id, v_revision USING NEW;
  IF v_id IS NOT NULL THEN
    NEW.id := v_id;
    NEW.sync_revision := v_revision + 1;
  END IF;
  RETURN NEW;
END
$$;

REVOKE ALL ON FUNCTION quorvel.reuse_tombstone() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.reuse_tombstone() TO anon, authenticated, service_role;

-- Natural keys that a new row may take over from a tombstone (named after sync_touch, like the
-- others). Member and club numbers are never handed out twice, and a tie's request id answers a
-- resent request with the tie it made, deleted or not, so those keep refusing.
DROP TRIGGER IF EXISTS tombstone_reuse ON public.club_brand_publications;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.club_brand_publications
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('club_key');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.dashboard_dismissed_games;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.dashboard_dismissed_games
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('organization_id', 'user_identifier', 'game_id');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.game_invite_codes;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_invite_codes
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('code');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.game_log_audio;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_log_audio
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_log_id', 'storage_path');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.game_member_invitations;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_member_invitations
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_id', 'invited_member_id');

-- A position of a game's map is unique per map and position, so a position placed again takes its
-- tombstone's place and id (see quorvel.reuse_tombstone). Named after sync_touch, like the others.
DROP TRIGGER IF EXISTS tombstone_reuse ON public.game_stadium_map_positions;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_stadium_map_positions
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_stadium_map_id', 'position_id');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.game_stadium_maps;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_stadium_maps
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_id');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.member_legal_document_acceptances;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.member_legal_document_acceptances
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('member_id', 'document_version_id');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.member_live_locations;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.member_live_locations
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_id', 'member_id');

-- Named after sync_touch so they fire after it and their revision stands.
DROP TRIGGER IF EXISTS tombstone_reuse ON public.member_roles;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.member_roles
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('member_id', 'role_id');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.org_beta_features;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.org_beta_features
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('organization_id', 'feature_key');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.organization_legal_document_acceptances;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.organization_legal_document_acceptances
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('organization_id', 'document_version_id');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.permissions;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.permissions
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('key');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.position_coordinates;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.position_coordinates
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('map_id', 'position_id');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.role_permissions;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.role_permissions
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('role_id', 'permission_id');

DROP TRIGGER IF EXISTS tombstone_reuse ON public.stadium_maps;
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.stadium_maps
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('organization_id');
