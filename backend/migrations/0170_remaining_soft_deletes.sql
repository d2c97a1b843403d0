-- Every table the organisation mirror copies now deletes softly: a delete leaves a tombstone that a
-- device's delta reads, instead of a row that vanishes until the next full copy. A tombstoned
-- parent tombstones the rows that its cascading foreign keys would have removed, clears the
-- references that they would have cleared, and removes for real the rows of tables that are not
-- mirrored (sessions, scopes, presence), so nothing live hangs off a tombstone. Rules and
-- procedures that decide rights or answer with live rows ignore the tombstones.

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

-- What a real delete of the parent did to the rows that reference it, done for its tombstone:
-- cascading children of a soft table become tombstones (and cascade on in turn), other cascading
-- children go for real, and set-null references are cleared.
CREATE OR REPLACE FUNCTION quorvel.cascade_tombstone() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_fk record;
BEGIN
  FOR v_fk IN
    SELECT c.conrelid::regclass AS child, c.confdeltype AS action, ca.attname AS child_column,
           pa.attname AS parent_column,
           EXISTS (SELECT 1 FROM pg_trigger t
                   WHERE t.tgrelid = c.conrelid AND t.tgfoid = 'quorvel.soft_delete_row'::regproc) AS soft
    FROM pg_constraint c
    JOIN pg_attribute ca ON ca.attrelid = c.conrelid AND ca.attnum = c.conkey[1]
    JOIN pg_attribute pa ON pa.attrelid = c.confrelid AND pa.attnum = c.confkey[1]
    WHERE c.contype = 'f' AND c.confrelid = TG_RELID AND cardinality(c.conkey) = 1 AND c.confdeltype IN ('c', 'n')
    ORDER BY c.conname
  LOOP
    IF v_fk.action = 'n' THEN
      EXECUTE format('UPDATE %s SET %2$I = NULL WHERE %2$I = ($1).%3$I', v_fk.child, v_fk.child_column,
                     v_fk.parent_column) USING OLD;
    ELSIF v_fk.soft THEN
      EXECUTE format('UPDATE %s SET sync_deleted_at = $2 WHERE %I = ($1).%I AND sync_deleted_at IS NULL',
                     v_fk.child, v_fk.child_column, v_fk.parent_column) USING OLD, NEW.sync_deleted_at;
    ELSE
      EXECUTE format('DELETE FROM %s WHERE %I = ($1).%I', v_fk.child, v_fk.child_column, v_fk.parent_column)
        USING OLD;
    END IF;
  END LOOP;
  RETURN NULL;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.cascade_tombstone() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.cascade_tombstone() TO anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- The remaining mirrored tables delete softly.
DO $$
DECLARE
  v_table text;
BEGIN
  FOREACH v_table IN ARRAY ARRAY[
    'organizations', 'members', 'roles', 'permissions', 'legal_document_versions', 'club_brand_publications',
    'game_seasons', 'org_beta_features', 'competitions', 'game_ties', 'games', 'units', 'game_logs',
    'game_invite_codes', 'game_guest_access', 'game_member_invitations', 'radio_roles', 'radio_partner_layouts',
    'radio_partner_layout_units', 'stadium_locations', 'stadium_maps', 'geo_stadium_maps', 'position_checkins',
    'game_stadium_maps', 'member_notifications', 'organization_legal_document_acceptances',
    'organization_legal_consent_log', 'member_legal_document_acceptances', 'member_legal_document_consent_log',
    'game_log_audio', 'dashboard_dismissed_games'] LOOP
    CONTINUE WHEN to_regclass('public.' || v_table) IS NULL;
    EXECUTE format('CREATE TRIGGER soft_delete BEFORE DELETE ON public.%I '
                   'FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row()', v_table);
  END LOOP;
END
$$;

-- Every soft table that a foreign key references hands its tombstone on.
DO $$
DECLARE
  v_table regclass;
BEGIN
  FOR v_table IN
    SELECT DISTINCT c.confrelid::regclass FROM pg_constraint c
    WHERE c.contype = 'f'
      AND EXISTS (SELECT 1 FROM pg_trigger t WHERE t.tgrelid = c.confrelid AND t.tgfoid = 'quorvel.soft_delete_row'::regproc)
    ORDER BY 1
  LOOP
    EXECUTE format('CREATE TRIGGER tombstone_cascade AFTER UPDATE OF sync_deleted_at ON %s FOR EACH ROW '
                   'WHEN (OLD.sync_deleted_at IS NULL AND NEW.sync_deleted_at IS NOT NULL) '
                   'EXECUTE FUNCTION quorvel.cascade_tombstone()', v_table);
  END LOOP;
END
$$;

-- Natural keys that a new row may take over from a tombstone (named after sync_touch, like the
-- others). Member and club numbers are never handed out twice, and a tie's request id answers a
-- resent request with the tie it made, deleted or not, so those keep refusing.
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.club_brand_publications
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('club_key');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.dashboard_dismissed_games
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('organization_id', 'user_identifier', 'game_id');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_invite_codes
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('code');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_log_audio
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_log_id', 'storage_path');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_member_invitations
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_id', 'member_id');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.game_stadium_maps
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('game_id');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.legal_document_versions
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('document_key', 'language_code', 'version_number');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.member_legal_document_acceptances
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('member_id', 'document_key', 'version_number');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.org_beta_features
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('organization_id', 'feature_key');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.organization_legal_document_acceptances
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('organization_id', 'document_key', 'version_number');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.permissions
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('key');
CREATE TRIGGER tombstone_reuse BEFORE INSERT ON public.stadium_maps
  FOR EACH ROW EXECUTE FUNCTION quorvel.reuse_tombstone('organization_id');

-- One current version per document and language among the live versions.
DROP INDEX public.legal_document_versions_one_current;
CREATE UNIQUE INDEX legal_document_versions_one_current ON public.legal_document_versions (document_key, language_code)
  WHERE is_current AND sync_deleted_at IS NULL;

CREATE INDEX IF NOT EXISTS members_live_auth_user_idx ON public.members (auth_user_id) WHERE sync_deleted_at IS NULL;
CREATE INDEX IF NOT EXISTS games_live_organization_idx ON public.games (organization_id) WHERE sync_deleted_at IS NULL;

-- ---------------------------------------------------------------------------------------------
-- Rights, sign-in and look-ups see live rows only. The read rules keep showing tombstones of the
-- caller's organisations, which the mirror's deltas need.
CREATE OR REPLACE FUNCTION quorvel.has_game_permission(p_game_id uuid, p_key text)
 RETURNS boolean
 LANGUAGE plpgsql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_org uuid;
  v_member uuid;
  v_scope public.member_role_game_scopes;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN true;
  END IF;
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL THEN
    RETURN false;
  END IF;
  v_member := quorvel.current_member_id(v_org);
  IF NOT quorvel.member_has_permission(v_member, p_key) THEN
    RETURN false;
  END IF;
  SELECT * INTO v_scope FROM public.member_role_game_scopes WHERE member_id = v_member;
  RETURN NOT FOUND OR v_scope.scope_mode = 'all' OR p_game_id = ANY (v_scope.game_ids);
END
$function$;

CREATE OR REPLACE FUNCTION quorvel.can_read_game(p_game_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT EXISTS (SELECT 1 FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL AND quorvel.is_org_member(g.organization_id))
$function$;

CREATE OR REPLACE FUNCTION quorvel.can_dismiss_game(p_organization_id uuid, p_game_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT quorvel.is_org_member(p_organization_id)
     AND EXISTS (SELECT 1 FROM public.games g WHERE g.id = p_game_id AND g.organization_id = p_organization_id
                   AND g.sync_deleted_at IS NULL)
$function$;

CREATE OR REPLACE FUNCTION quorvel.can_edit_game_map(p_game_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT EXISTS (SELECT 1 FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL
                 AND (quorvel.has_permission(g.organization_id, 'stadium_manage')
                      OR quorvel.has_game_permission(g.id, 'gameday_stadium_editor')))
$function$;

CREATE OR REPLACE FUNCTION quorvel.can_write_stadium_object(p_bucket text, p_name text)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  WITH target AS (
    SELECT CASE WHEN p_bucket = 'images' THEN quorvel.stadium_object_club(p_name)
                ELSE quorvel.try_uuid((storage.foldername(p_name))[1]) END AS club,
           quorvel.away_object_game(p_bucket, p_name) AS game
  )
  SELECT coalesce((SELECT CASE
      WHEN club IS NULL THEN false
      WHEN game IS NOT NULL THEN EXISTS (SELECT 1 FROM public.games g WHERE g.id = game AND g.organization_id = club
                                                      AND g.sync_deleted_at IS NULL)
                                 AND quorvel.can_edit_game_map(game)
      ELSE quorvel.has_permission(club, 'stadium_manage') END FROM target), false)
$function$;

CREATE OR REPLACE FUNCTION quorvel.chat_message_sender()
 RETURNS trigger
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_member public.members;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    NEW.member_id := OLD.member_id;
    NEW.member_name := OLD.member_name;
    NEW.game_id := OLD.game_id;
    NEW.created_at := OLD.created_at;
    RETURN NEW;
  END IF;
  SELECT m.* INTO v_member FROM public.members m JOIN public.games g ON g.organization_id = m.organization_id
  WHERE g.id = NEW.game_id AND g.sync_deleted_at IS NULL AND m.id = quorvel.current_member_id(g.organization_id);
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Only members of the organisation can write in this chat' USING ERRCODE = '42501';
  END IF;
  NEW.member_id := v_member.id;
  NEW.member_name := btrim(v_member.first_name || ' ' || v_member.last_name);
  RETURN NEW;
END
$function$;

CREATE OR REPLACE FUNCTION quorvel.game_files_fill()
 RETURNS trigger
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
BEGIN
  NEW.organization_id := (SELECT g.organization_id FROM public.games g WHERE g.id = NEW.game_id AND g.sync_deleted_at IS NULL);
  IF NEW.organization_id IS NULL THEN
    RAISE EXCEPTION 'Unknown game' USING ERRCODE = '23503';
  END IF;
  IF NEW.original_filename IS NOT NULL AND length(NEW.original_filename) > 255 THEN
    RAISE EXCEPTION 'File name too long' USING ERRCODE = '22001';
  END IF;
  RETURN NEW;
END
$function$;

CREATE OR REPLACE FUNCTION quorvel.game_of_log(p_log_id uuid)
 RETURNS uuid
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT game_id FROM public.game_logs WHERE id = p_log_id AND sync_deleted_at IS NULL
$function$;

CREATE OR REPLACE FUNCTION quorvel.is_member_of_game_org(p_game_id uuid, p_member_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT p_member_id IS NULL OR EXISTS (
    SELECT 1 FROM public.members m JOIN public.games g ON g.organization_id = m.organization_id
    WHERE m.id = p_member_id AND g.id = p_game_id AND m.sync_deleted_at IS NULL
      AND g.sync_deleted_at IS NULL)
$function$;

CREATE OR REPLACE FUNCTION quorvel.is_own_chat_member(p_game_id uuid, p_member_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT p_member_id IS NOT NULL AND EXISTS (
    SELECT 1 FROM public.games g WHERE g.id = p_game_id AND g.sync_deleted_at IS NULL AND quorvel.current_member_id(g.organization_id) = p_member_id)
$function$;

CREATE OR REPLACE FUNCTION quorvel.is_own_member_for_game(p_game_id uuid, p_member_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT p_member_id IS NULL OR auth.role() = 'service_role'
      OR p_member_id = (SELECT quorvel.current_member_id(g.organization_id) FROM public.games g WHERE g.id = p_game_id
                          AND g.sync_deleted_at IS NULL)
$function$;

CREATE OR REPLACE FUNCTION quorvel.is_own_device(p_device_id text, p_registered_by uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT auth.uid() IS NOT NULL AND (p_registered_by = auth.uid() OR EXISTS (
    SELECT 1 FROM public.device_sessions s JOIN public.members m ON m.id = s.member_id
    WHERE s.device_id = p_device_id AND m.auth_user_id = auth.uid()
      AND m.sync_deleted_at IS NULL))
$function$;

CREATE OR REPLACE FUNCTION quorvel.is_own_member(p_member_id uuid)
 RETURNS boolean
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT auth.role() = 'service_role'
      OR EXISTS (SELECT 1 FROM public.members m
                 WHERE m.id = p_member_id AND m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL
                   AND m.sync_deleted_at IS NULL)
$function$;

CREATE OR REPLACE FUNCTION quorvel.my_member_ids()
 RETURNS SETOF uuid
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT m.id FROM public.members m WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL
$function$;

CREATE OR REPLACE FUNCTION quorvel.member_has_permission(p_member_id uuid, p_key text)
 RETURNS boolean
 LANGUAGE plpgsql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_keys text[];
  v_owner boolean;
BEGIN
  IF p_member_id IS NULL THEN
    RETURN false;
  END IF;
  v_keys := quorvel.effective_permission_keys(p_member_id);
  IF cardinality(v_keys) = 0 THEN
    RETURN false;
  END IF;
  IF p_key IN ('settings_data_transfer', 'settings_delete_club', 'settings_legal_documents', 'can_delete_team') THEN
    SELECT quorvel.is_owner_member_number(member_number) INTO v_owner FROM public.members
    WHERE id = p_member_id AND sync_deleted_at IS NULL;
    IF NOT coalesce(v_owner, false) THEN
      RETURN false;
    END IF;
  END IF;
  RETURN 'admin' = ANY (v_keys) OR 'org_admin' = ANY (v_keys) OR p_key = ANY (v_keys);
END
$function$;

CREATE OR REPLACE FUNCTION quorvel.effective_permission_keys(p_member_id uuid)
 RETURNS text[]
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT quorvel.expand_permission_keys(ARRAY(
    SELECT p.key
    FROM public.member_roles mr
    JOIN public.roles r ON r.id = mr.role_id AND r.sync_deleted_at IS NULL
    JOIN public.role_permissions rp ON rp.role_id = r.id AND rp.sync_deleted_at IS NULL
    JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
    WHERE mr.member_id = p_member_id AND mr.sync_deleted_at IS NULL))
$function$;

CREATE OR REPLACE FUNCTION quorvel.role_keys(p_role_id uuid)
 RETURNS text[]
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT ARRAY(SELECT p.key FROM public.role_permissions rp JOIN public.permissions p ON p.id = rp.permission_id AND p.sync_deleted_at IS NULL
               WHERE rp.role_id = p_role_id AND rp.sync_deleted_at IS NULL)
$function$;

CREATE OR REPLACE FUNCTION quorvel.expand_permission_keys(p_keys text[])
 RETURNS text[]
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  WITH raw AS (
    SELECT DISTINCT btrim(k) AS key FROM unnest(coalesce(p_keys, '{}')) k WHERE btrim(k) <> ''
  ), expanded AS (
    SELECT key FROM raw
    UNION SELECT t.to_key FROM raw JOIN quorvel.permission_translations t ON t.from_key = raw.key
  ), paired AS (
    SELECT key FROM expanded
    UNION SELECT 'standard_access' WHERE EXISTS (SELECT 1 FROM expanded WHERE key = 'default')
    UNION SELECT 'default' WHERE EXISTS (SELECT 1 FROM expanded WHERE key IN ('default', 'standard_access'))
  ), admins AS (
    SELECT key FROM paired
    UNION SELECT p.key FROM public.permissions p
      WHERE p.key <> 'org_admin' AND p.sync_deleted_at IS NULL AND EXISTS (SELECT 1 FROM paired WHERE key IN ('admin', 'org_admin'))
  )
  SELECT coalesce(array_agg(key ORDER BY key), '{}') FROM admins
$function$;

CREATE OR REPLACE FUNCTION quorvel.org_icon_organization(p_name text)
 RETURNS uuid
 LANGUAGE sql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
  SELECT o.id FROM public.organizations o
  WHERE (storage.foldername(p_name))[1] = 'org_icons' AND cardinality(storage.foldername(p_name)) = 2
    AND (o.id::text = (storage.foldername(p_name))[2] OR o.organization_id = (storage.foldername(p_name))[2])
    AND o.sync_deleted_at IS NULL
  LIMIT 1
$function$;

CREATE OR REPLACE FUNCTION quorvel.login_member_credentials(p_email text, p_password text, p_member_id text, p_organization text, p_member_number text, p_account_type text, p_address text, p_requester uuid)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_account text := 'account:email:' || lower(btrim(coalesce(p_email, '')));
  v_keys text[] := quorvel.credential_keys(v_account, p_address, p_requester);
  v_wait integer := quorvel.credential_lock_seconds(v_keys);
  v_user uuid;
  v_org uuid;
  v_member public.members;
BEGIN
  IF v_wait > 0 THEN
    RETURN jsonb_build_object('locked', true, 'retryAfterSeconds', v_wait);
  END IF;
  SELECT quorvel.password_user(u.id, p_password) INTO v_user FROM auth.users u
  WHERE u.email = lower(btrim(coalesce(p_email, '')));
  IF v_user IS NULL THEN
    PERFORM quorvel.credential_record_failure(v_keys);
    RETURN jsonb_build_object('success', false, 'error', 'Ungültige Anmeldedaten');
  END IF;
  PERFORM quorvel.credential_record_success(v_account);
  IF coalesce(btrim(p_organization), '') <> '' THEN
    SELECT o.id INTO v_org FROM public.organizations o
    WHERE (o.id::text = lower(btrim(p_organization)) OR o.organization_id = btrim(p_organization))
      AND o.sync_deleted_at IS NULL
    ORDER BY (o.id::text = lower(btrim(p_organization))) DESC LIMIT 1;
    IF v_org IS NULL THEN
      RETURN jsonb_build_object('success', false, 'error', 'Organization not found');
    END IF;
  END IF;
  SELECT m.* INTO v_member FROM public.members m
  WHERE m.auth_user_id = v_user AND m.sync_deleted_at IS NULL
    AND (coalesce(btrim(p_member_id), '') = '' OR m.id::text = lower(btrim(p_member_id)))
    AND (v_org IS NULL OR m.organization_id = v_org)
    AND (coalesce(btrim(p_member_number), '') = '' OR m.member_number = btrim(p_member_number))
    AND (coalesce(btrim(p_account_type), '') = '' OR m.account_type = btrim(p_account_type))
  ORDER BY m.created_at LIMIT 1;
  IF v_member.id IS NULL THEN
    RETURN jsonb_build_object('success', false, 'error', 'Member not found for this auth user');
  END IF;
  RETURN jsonb_build_object('success', true, 'member', quorvel.member_login_json(v_member, lower(btrim(p_email))));
END
$function$;

CREATE OR REPLACE FUNCTION quorvel.verify_member_credentials(p_member_number text, p_organization text, p_password text, p_address text, p_requester uuid)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_account text := 'account:number:' || lower(btrim(coalesce(p_member_number, '')));
  v_keys text[] := quorvel.credential_keys(v_account, p_address, p_requester);
  v_wait integer := quorvel.credential_lock_seconds(v_keys);
  v_member public.members;
  v_count integer;
  v_email text;
BEGIN
  IF v_wait > 0 THEN
    RETURN jsonb_build_object('locked', true, 'retryAfterSeconds', v_wait);
  END IF;
  SELECT count(*) INTO v_count FROM public.members m
  WHERE m.member_number = btrim(p_member_number) AND m.sync_deleted_at IS NULL AND m.auth_user_id IS NOT NULL
    AND (coalesce(btrim(p_organization), '') = '' OR m.organization_id::text = lower(btrim(p_organization))
         OR m.organization_id IN (SELECT o.id FROM public.organizations o
                                  WHERE o.organization_id = btrim(p_organization) AND o.sync_deleted_at IS NULL));
  IF v_count = 1 THEN
    SELECT m.* INTO v_member FROM public.members m
    WHERE m.member_number = btrim(p_member_number) AND m.sync_deleted_at IS NULL AND m.auth_user_id IS NOT NULL
      AND (coalesce(btrim(p_organization), '') = '' OR m.organization_id::text = lower(btrim(p_organization))
           OR m.organization_id IN (SELECT o.id FROM public.organizations o
                                    WHERE o.organization_id = btrim(p_organization) AND o.sync_deleted_at IS NULL));
  END IF;
  IF v_count <> 1 OR quorvel.password_user(v_member.auth_user_id, p_password) IS NULL THEN
    PERFORM quorvel.credential_record_failure(v_keys);
    RETURN jsonb_build_object('success', false, 'error', 'Ungültige Anmeldedaten');
  END IF;
  PERFORM quorvel.credential_record_success(v_account);
  SELECT u.email INTO v_email FROM auth.users u WHERE u.id = v_member.auth_user_id;
  RETURN jsonb_build_object('success', true, 'member', quorvel.member_login_json(v_member, v_email));
END
$function$;

CREATE OR REPLACE FUNCTION quorvel.account_create_member(p_body jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'quorvel', 'public', 'pg_temp'
AS $function$
DECLARE
  v_private constant uuid := '00000000-0000-0000-0000-000000000999';
  v_type text := coalesce(nullif(btrim(quorvel.account_text(p_body, 'accountType')), ''), 'club');
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_first text := btrim(coalesce(quorvel.account_text(p_body, 'firstName'), ''));
  v_last text := btrim(coalesce(quorvel.account_text(p_body, 'lastName'), ''));
  v_email text := lower(btrim(coalesce(quorvel.account_text(p_body, 'email'), '')));
  v_phone text := quorvel.account_phone_digits(quorvel.account_text(p_body, 'phone'));
  v_description text := nullif(btrim(coalesce(quorvel.account_text(p_body, 'description'), '')), '');
  v_password text := coalesce(quorvel.account_text(p_body, 'password'), '');
  v_org organizations;
  v_row registration_requests;
  v_refusal jsonb;
  v_user uuid;
  v_member uuid;
  v_number text;
  v_next integer;
  v_role uuid;
BEGIN
  IF v_type NOT IN ('club', 'private') THEN
    RETURN quorvel.account_error(400, 'Invalid account type');
  END IF;
  IF v_first = '' OR v_last = '' THEN
    RETURN quorvel.account_error(400, 'First name and last name are required');
  END IF;
  SELECT * INTO v_org FROM organizations
  WHERE (id = storage.try_uuid(v_org_text) OR (storage.try_uuid(v_org_text) IS NULL AND organization_id = v_org_text))
    AND sync_deleted_at IS NULL;
  IF v_org.id IS NULL THEN
    RETURN quorvel.account_error(404, 'Organization not found');
  END IF;
  IF (v_type = 'private') <> (v_org.id = v_private) THEN
    RETURN quorvel.account_error(400, 'Account type does not match the organization');
  END IF;
  IF v_email <> '' AND NOT quorvel.account_valid_email(v_email) THEN
    RETURN quorvel.account_error(400, 'Invalid email address');
  END IF;
  IF v_type = 'private' THEN
    -- Anyone may create a private account, but only for the address a registration verified.
    v_row := quorvel.account_registration(quorvel.account_text(p_body, 'registrationRequestId'));
    v_refusal := quorvel.account_registration_refusal(v_row);
    IF v_refusal IS NOT NULL THEN
      RETURN v_refusal;
    END IF;
    IF v_row.email <> v_email THEN
      RETURN quorvel.account_error(403, 'Email does not match the registration');
    END IF;
    IF v_password <> '' AND v_row.password_hash <> extensions.crypt(v_password, v_row.password_hash) THEN
      RETURN quorvel.account_error(403, 'Password does not match the registration');
    END IF;
    v_user := quorvel.account_registration_user(v_row);
  ELSE
    IF NOT quorvel.has_permission(v_org.id, 'settings_manage_members') THEN
      RETURN quorvel.account_error(403, 'Keine Berechtigung zum Anlegen von Mitgliedern');
    END IF;
    IF v_email = '' AND v_phone = '' THEN
      RETURN quorvel.account_error(400, 'Email or phone is required');
    END IF;
    IF length(v_password) < 8 THEN
      RETURN quorvel.account_error(400, 'Password must be at least 8 characters');
    END IF;
    IF v_email <> '' AND EXISTS (SELECT 1 FROM auth.users WHERE email = v_email) THEN
      RETURN quorvel.account_error(409, 'A user with this email address has already been registered');
    END IF;
    IF v_phone <> '' AND EXISTS (SELECT 1 FROM auth.users WHERE phone = v_phone) THEN
      RETURN quorvel.account_error(409, 'Phone number already registered by another user');
    END IF;
    INSERT INTO auth.users (email, phone, encrypted_password, email_confirmed_at, phone_confirmed_at,
                            raw_app_meta_data)
    VALUES (nullif(v_email, ''), nullif(v_phone, ''), quorvel.account_password_hash(v_password),
            CASE WHEN v_email <> '' THEN now() END, CASE WHEN v_phone <> '' THEN now() END,
            jsonb_build_object('provider', CASE WHEN v_email <> '' THEN 'email' ELSE 'phone' END))
    RETURNING id INTO v_user;
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('member-number:' || v_org.id::text));
  SELECT coalesce(max(substring(m.member_number FROM '-([0-9]+)$')::integer), 0) + 1 INTO v_next
  FROM members m WHERE m.organization_id = v_org.id;
  v_number := coalesce(v_org.org_number::text, v_org.organization_id) || '-' || v_next;
  INSERT INTO members (organization_id, member_number, first_name, last_name, email, phone_e164, phone_verified_at,
                       description, account_type, auth_user_id)
  VALUES (v_org.id, v_number, v_first, v_last, nullif(v_email, ''),
          CASE WHEN v_phone <> '' THEN '+' || v_phone END, CASE WHEN v_phone <> '' THEN now() END,
          v_description, v_type, v_user)
  RETURNING id INTO v_member;
  IF v_type = 'private' THEN
    -- Private accounts have the standard access of their shared organisation; club members get
    -- their roles from the club's member management.
    SELECT r.id INTO v_role FROM roles r WHERE r.organization_id = v_private AND r.name = 'Privat' AND r.sync_deleted_at IS NULL
    ORDER BY r.created_at LIMIT 1;
    IF v_role IS NULL THEN
      INSERT INTO roles (organization_id, name, description) VALUES (v_private, 'Privat', 'Privates Konto')
      RETURNING id INTO v_role;
      INSERT INTO role_permissions (role_id, permission_id) SELECT v_role, p.id FROM permissions p
        WHERE p.key = 'default' AND p.sync_deleted_at IS NULL;
    END IF;
    INSERT INTO member_roles (member_id, role_id) VALUES (v_member, v_role);
  END IF;
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'memberId', v_member, 'memberNumber', v_number, 'email', nullif(v_email, ''), 'authUserId', v_user,
    'firstName', v_first, 'lastName', v_last));
END
$function$;

CREATE OR REPLACE FUNCTION quorvel.account_finalize_registration(p_body jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'quorvel', 'public', 'pg_temp'
AS $function$
DECLARE
  v_row registration_requests := quorvel.account_registration(quorvel.account_text(p_body, 'requestId'));
  v_refusal jsonb := quorvel.account_registration_refusal(v_row);
  v_first text := btrim(coalesce(quorvel.account_text(p_body, 'firstName'), ''));
  v_last text := btrim(coalesce(quorvel.account_text(p_body, 'lastName'), ''));
  v_name text := btrim(coalesce(quorvel.account_text(p_body, 'organizationName'), ''));
  v_abbreviation text := btrim(coalesce(quorvel.account_text(p_body, 'abbreviation'), ''));
  v_primary text := coalesce(nullif(btrim(quorvel.account_text(p_body, 'primaryColor')), ''), '#001a4d');
  v_secondary text := coalesce(nullif(btrim(quorvel.account_text(p_body, 'secondaryColor')), ''), '#ffffff');
  v_number integer;
  v_org uuid;
  v_member uuid;
  v_role uuid;
  v_user uuid;
BEGIN
  IF v_refusal IS NOT NULL THEN
    RETURN v_refusal;
  END IF;
  IF v_first = '' OR v_last = '' OR v_name = '' THEN
    RETURN quorvel.account_error(400, 'First name, last name and organization name are required');
  END IF;
  IF v_primary !~ '^#[0-9A-Fa-f]{6}$' OR v_secondary !~ '^#[0-9A-Fa-f]{6}$' THEN
    RETURN quorvel.account_error(400, 'Invalid color');
  END IF;
  IF NOT (coalesce((p_body ->> 'acceptedPrivacyPolicy')::boolean, false)
          AND coalesce((p_body ->> 'acceptedLicenseAgreement')::boolean, false)
          AND coalesce((p_body ->> 'acceptedDpa')::boolean, false)
          AND coalesce((p_body ->> 'acceptedTerms')::boolean, false)
          AND coalesce((p_body ->> 'acceptedTom')::boolean, false)) THEN
    RETURN quorvel.account_error(400, 'All legal documents must be accepted');
  END IF;
  v_user := quorvel.account_registration_user(v_row);
  PERFORM pg_advisory_xact_lock(hashtext('organization-number'));
  SELECT greatest(coalesce(max(org_number), 1000), 1000) + 1 INTO v_number FROM organizations;
  INSERT INTO organizations (organization_id, name, abbreviation, responsible_person, email, primary_color,
                             secondary_color, org_number, privacy_policy_accepted_at, license_agreement_accepted_at,
                             dpa_accepted_at, terms_accepted_at, tom_accepted_at)
  VALUES (v_number::text, v_name, v_abbreviation, v_first || ' ' || v_last, v_row.email, v_primary, v_secondary,
          v_number, now(), now(), now(), now(), now())
  RETURNING id INTO v_org;
  INSERT INTO members (organization_id, member_number, first_name, last_name, email, phone_e164, phone_verified_at,
                       account_type, auth_user_id)
  VALUES (v_org, v_number || '-1', v_first, v_last, v_row.email,
          CASE WHEN v_row.channel = 'sms' THEN '+' || v_row.phone END,
          CASE WHEN v_row.channel = 'sms' THEN now() END, 'club', v_user)
  RETURNING id INTO v_member;
  INSERT INTO roles (organization_id, name, description) VALUES (v_org, 'Administrator', 'Alle Rechte im Verein')
  RETURNING id INTO v_role;
  INSERT INTO role_permissions (role_id, permission_id) SELECT v_role, p.id FROM permissions p
  WHERE p.key = 'admin' AND p.sync_deleted_at IS NULL;
  INSERT INTO member_roles (member_id, role_id) VALUES (v_member, v_role);
  RETURN quorvel.account_answer(200, jsonb_build_object(
    'organizationId', v_org, 'organizationNumber', v_number::text, 'memberId', v_member,
    'memberNumber', v_number || '-1', 'authUserId', v_user, 'email', v_row.email));
END
$function$;

CREATE OR REPLACE FUNCTION quorvel.account_push_notification(p_body jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'quorvel', 'public', 'pg_temp'
AS $function$
DECLARE
  v_type text := coalesce(quorvel.account_text(p_body, 'type'), '');
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_org organizations;
  v_member uuid;
  v_game uuid;
  v_event text := coalesce(quorvel.account_text(p_body, 'eventType'), '');
  v_name text := btrim(coalesce(quorvel.account_text(p_body, 'memberName'), ''));
  v_title text;
BEGIN
  IF v_type NOT IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'member_event')
     OR (v_type = 'member_event' AND v_event NOT IN ('member_added')) THEN
    RETURN quorvel.account_error(400, 'Unsupported notification');
  END IF;
  SELECT * INTO v_org FROM organizations
  WHERE (id = storage.try_uuid(v_org_text) OR (storage.try_uuid(v_org_text) IS NULL AND organization_id = v_org_text))
    AND sync_deleted_at IS NULL;
  v_member := quorvel.current_member_id(v_org.id);
  IF v_org.id IS NULL OR v_member IS NULL THEN
    RETURN quorvel.account_error(403, 'Not a member of this organization');
  END IF;

  IF v_type = 'member_event' THEN
    PERFORM quorvel.account_send('push', 'organization:' || v_org.id::text, 'member_event:' || v_event,
                                 'Neues Mitglied in ' || v_org.name || ': ' || v_name || ' (von ' || v_member::text || ')');
    v_title := 'member_event:' || v_event;
  ELSE
    -- The game named by a match-day push must be one of this club's games.
    IF v_type IN ('gameday_goal', 'gameday_checkin') OR quorvel.account_text(p_body, 'gameId') IS NOT NULL THEN
      SELECT id INTO v_game FROM games
      WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'gameId')) AND organization_id = v_org.id
        AND sync_deleted_at IS NULL;
      IF v_game IS NULL THEN
        RETURN quorvel.account_error(400, 'Unknown game');
      END IF;
    END IF;
    v_title := coalesce(quorvel.account_text(p_body, 'title'), v_type);
  END IF;
  INSERT INTO push_notifications (kind, organization_id, game_id, actor_member_id, event_id, title, body)
  VALUES (v_type, v_org.id, v_game, v_member, quorvel.account_text(p_body, 'eventId'), v_title,
          p_body - 'actorMemberId' - 'triggeredByMemberId');
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$function$;

CREATE OR REPLACE FUNCTION quorvel.insert_tie_leg(p_leg jsonb, p_id uuid, p_organization_id uuid, p_season_id uuid, p_competition_id uuid, p_tie_id uuid, p_leg_number integer, p_tie_break_mode text, p_away_goals_rule boolean)
 RETURNS games
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_leg public.games;
  v_game public.games;
BEGIN
  IF jsonb_typeof(p_leg) IS DISTINCT FROM 'object' THEN
    RAISE EXCEPTION 'Leg % must be a map of game columns', p_leg_number USING ERRCODE = 'P0001';
  END IF;
  v_leg := jsonb_populate_record(NULL::public.games, p_leg);
  IF v_leg.radio_partner_layout_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.radio_partner_layouts
       WHERE id = v_leg.radio_partner_layout_id AND organization_id = p_organization_id
         AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'Unknown radio partner layout %', v_leg.radio_partner_layout_id USING ERRCODE = 'P0001';
  END IF;
  INSERT INTO public.games (id, organization_id, season_id, competition_id, game_date, game_time, location,
                            total_spectators, guest_spectators, home_team, home_abbreviation, guest_team,
                            guest_abbreviation, referee, assistant1, assistant2, fourth_official, own_team_side,
                            security_category, radio_partner_layout_id, checkin_code, notes, game_tie_id,
                            leg_number, tie_break_mode, away_goals_rule, status, home_score, guest_score)
  VALUES (p_id, p_organization_id, p_season_id, p_competition_id, v_leg.game_date, v_leg.game_time, v_leg.location,
          v_leg.total_spectators, v_leg.guest_spectators, coalesce(v_leg.home_team, ''), v_leg.home_abbreviation,
          coalesce(v_leg.guest_team, ''), v_leg.guest_abbreviation, v_leg.referee, v_leg.assistant1,
          v_leg.assistant2, v_leg.fourth_official, v_leg.own_team_side, v_leg.security_category,
          v_leg.radio_partner_layout_id, v_leg.checkin_code, v_leg.notes, p_tie_id, p_leg_number, p_tie_break_mode,
          p_away_goals_rule, 'scheduled', 0, 0)
  RETURNING * INTO v_game;
  RETURN v_game;
END
$function$;

CREATE OR REPLACE FUNCTION public.apply_game_unit_assignment_mutation(p_mutation_id text, p_game_id uuid, p_assignments jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_done jsonb;
  v_org uuid;
  v_item jsonb;
  v_unit uuid;
  v_id uuid;
  v_kept uuid[] := '{}';
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_game_unit_assignment_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_radio_keys());
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id FOR UPDATE;
  IF jsonb_typeof(coalesce(p_assignments, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_assignments must be a list' USING ERRCODE = 'P0001';
  END IF;
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_assignments, '[]'::jsonb)) LOOP
    v_unit := nullif(v_item ->> 'unit_id', '')::uuid;
    IF v_unit IS NULL OR NOT EXISTS (SELECT 1 FROM public.units WHERE id = v_unit AND organization_id = v_org
                                            AND sync_deleted_at IS NULL) THEN
      RAISE EXCEPTION 'Unknown unit % for game %', v_item ->> 'unit_id', p_game_id USING ERRCODE = 'P0001';
    END IF;
    -- One live row per unit: an existing assignment of the unit keeps its row.
    SELECT id INTO v_id FROM public.game_units
    WHERE game_id = p_game_id AND unit_id = v_unit AND sync_deleted_at IS NULL;
    IF v_id IS NULL THEN
      v_id := coalesce(nullif(v_item ->> 'id', '')::uuid, gen_random_uuid());
      INSERT INTO public.game_units (id, game_id, unit_id, responsible, phone_number, position, created_at)
      VALUES (v_id, p_game_id, v_unit, v_item ->> 'responsible', v_item ->> 'phone_number',
              (v_item ->> 'position')::numeric::integer,
              coalesce((v_item ->> 'created_at')::timestamptz, now()))
      ON CONFLICT (id) DO UPDATE
        SET unit_id = EXCLUDED.unit_id, responsible = EXCLUDED.responsible, phone_number = EXCLUDED.phone_number,
            position = EXCLUDED.position, sync_deleted_at = NULL
        WHERE public.game_units.game_id = p_game_id;
    ELSE
      UPDATE public.game_units
      SET responsible = v_item ->> 'responsible', phone_number = v_item ->> 'phone_number',
          position = (v_item ->> 'position')::numeric::integer
      WHERE id = v_id;
    END IF;
    v_kept := v_kept || v_id;
  END LOOP;
  UPDATE public.game_units SET sync_deleted_at = now()
  WHERE game_id = p_game_id AND sync_deleted_at IS NULL AND NOT (id = ANY (v_kept));
  RETURN quorvel.gameday_finish(p_mutation_id,
    jsonb_build_object('game_units', coalesce((SELECT jsonb_agg(to_jsonb(u) ORDER BY u.position NULLS LAST, u.created_at)
                                               FROM public.game_units u
                                               WHERE u.game_id = p_game_id AND u.sync_deleted_at IS NULL),
                                              '[]'::jsonb)));
END
$function$;

CREATE OR REPLACE FUNCTION public.apply_game_unit_layout_mutation(p_mutation_id text, p_game_id uuid, p_layout_rows jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_done jsonb;
  v_org uuid;
  v_item jsonb;
  v_unit uuid;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_game_unit_layout_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_radio_keys());
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id FOR UPDATE;
  IF jsonb_typeof(coalesce(p_layout_rows, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_layout_rows must be a list' USING ERRCODE = 'P0001';
  END IF;
  UPDATE public.game_unit_layouts SET sync_deleted_at = now() WHERE game_id = p_game_id AND sync_deleted_at IS NULL;
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_layout_rows, '[]'::jsonb)) LOOP
    v_unit := nullif(v_item ->> 'unit_id', '')::uuid;
    IF v_unit IS NULL OR NOT EXISTS (SELECT 1 FROM public.units WHERE id = v_unit AND organization_id = v_org
                                            AND sync_deleted_at IS NULL) THEN
      RAISE EXCEPTION 'Unknown unit % for game %', v_item ->> 'unit_id', p_game_id USING ERRCODE = 'P0001';
    END IF;
    IF v_item ->> 'position' IS NULL THEN
      RAISE EXCEPTION 'A layout row needs a position' USING ERRCODE = 'P0001';
    END IF;
    INSERT INTO public.game_unit_layouts (id, game_id, unit_id, position, created_at)
    VALUES (coalesce(nullif(v_item ->> 'id', '')::uuid, gen_random_uuid()), p_game_id, v_unit,
            (v_item ->> 'position')::numeric::integer, coalesce((v_item ->> 'created_at')::timestamptz, now()))
    ON CONFLICT (id) DO UPDATE
      SET unit_id = EXCLUDED.unit_id, position = EXCLUDED.position, sync_deleted_at = NULL
      WHERE public.game_unit_layouts.game_id = p_game_id;
  END LOOP;
  RETURN quorvel.gameday_finish(p_mutation_id,
    jsonb_build_object('layout', coalesce((SELECT jsonb_agg(to_jsonb(l) ORDER BY l.position)
                                           FROM public.game_unit_layouts l
                                           WHERE l.game_id = p_game_id AND l.sync_deleted_at IS NULL), '[]'::jsonb)));
END
$function$;

CREATE OR REPLACE FUNCTION public.apply_position_checkin_mutation(p_mutation_id text, p_game_id uuid, p_position_id uuid, p_checkin_id uuid, p_log_id uuid, p_checked_in boolean, p_occurred_at timestamp with time zone, p_expected_revision integer DEFAULT 0, p_actor_member_id uuid DEFAULT NULL::uuid, p_position_number text DEFAULT NULL::text, p_source text DEFAULT NULL::text)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_done jsonb;
  v_org uuid;
  v_actor uuid;
  v_row public.position_checkins;
  v_log public.position_checkin_logs;
  v_number integer := nullif(btrim(coalesce(p_position_number, '')), '')::integer;
  v_result jsonb;
BEGIN
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id;
  IF v_org IS NULL OR NOT quorvel.has_game_permission(p_game_id, 'gameday_stadium_editor') THEN
    RAISE EXCEPTION 'permission denied for position check-in' USING ERRCODE = '42501';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.stadium_locations WHERE id = p_position_id AND organization_id = v_org
                   AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'position % does not belong to the game''s club', p_position_id USING ERRCODE = 'P0001';
  END IF;
  v_done := quorvel.claim_own_mutation(p_mutation_id, 'apply_position_checkin_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  v_actor := quorvel.current_member_id(v_org);

  SELECT * INTO v_row FROM public.position_checkins WHERE id = p_checkin_id FOR UPDATE;
  IF FOUND THEN
    IF v_row.game_id <> p_game_id OR v_row.position_id <> p_position_id THEN
      RAISE EXCEPTION 'check-in % belongs to another game or position', p_checkin_id USING ERRCODE = 'P0001';
    END IF;
    IF coalesce(p_expected_revision, 0) > 0 AND v_row.revision <> p_expected_revision THEN
      RAISE EXCEPTION 'check-in revision conflict: expected %, found %', p_expected_revision, v_row.revision
        USING ERRCODE = '40001';
    END IF;
    UPDATE public.position_checkins SET
      checked_in = p_checked_in,
      checked_in_at = CASE WHEN p_checked_in THEN p_occurred_at ELSE checked_in_at END,
      checked_out_at = CASE WHEN p_checked_in THEN NULL ELSE p_occurred_at END,
      position_number = coalesce(v_number, position_number),
      revision = revision + 1,
      sync_deleted_at = NULL
    WHERE id = p_checkin_id RETURNING * INTO v_row;
  ELSE
    INSERT INTO public.position_checkins (id, game_id, position_id, checked_in, checked_in_at, checked_out_at,
                                          position_number, revision)
    VALUES (p_checkin_id, p_game_id, p_position_id, p_checked_in,
            CASE WHEN p_checked_in THEN p_occurred_at END, CASE WHEN p_checked_in THEN NULL ELSE p_occurred_at END,
            v_number, 1)
    RETURNING * INTO v_row;
  END IF;

  INSERT INTO public.position_checkin_logs (id, game_id, position_id, checked_in, event_type, occurred_at, source,
                                            actor_member_id, position_number)
  VALUES (p_log_id, p_game_id, p_position_id, p_checked_in,
          CASE WHEN p_checked_in THEN 'check_in' ELSE 'check_out' END, p_occurred_at, p_source, v_actor, v_number)
  RETURNING * INTO v_log;

  v_result := jsonb_build_object('checkin', to_jsonb(v_row), 'log', to_jsonb(v_log));
  PERFORM quorvel.record_mutation_result(p_mutation_id, v_result);
  RETURN v_result;
END
$function$;

CREATE OR REPLACE FUNCTION public.apply_stadium_coordinate_mutation(p_mutation_id text, p_organization_id uuid, p_game_id uuid, p_away boolean, p_entity_id text, p_map_id uuid, p_position_id uuid, p_x double precision DEFAULT NULL::double precision, p_y double precision DEFAULT NULL::double precision, p_expected_revision integer DEFAULT 0, p_delete boolean DEFAULT false)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_done jsonb;
  v_revision bigint;
  v_map public.game_stadium_maps;
  v_result jsonb;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM public.stadium_locations WHERE id = p_position_id
                 AND organization_id = p_organization_id
                 AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'position % does not belong to club %', p_position_id, p_organization_id USING ERRCODE = 'P0001';
  END IF;
  IF NOT coalesce(p_delete, false) AND (p_x IS NULL OR p_y IS NULL) THEN
    RAISE EXCEPTION 'coordinates are required' USING ERRCODE = 'P0001';
  END IF;
  IF coalesce(p_away, false) THEN
    SELECT * INTO v_map FROM public.game_stadium_maps WHERE game_id = p_game_id AND sync_deleted_at IS NULL;
    IF NOT FOUND OR v_map.organization_id <> p_organization_id OR (p_map_id IS NOT NULL AND v_map.id <> p_map_id) THEN
      RAISE EXCEPTION 'no stadium map % for game %', p_map_id, p_game_id USING ERRCODE = 'P0001';
    END IF;
    IF NOT quorvel.can_edit_game_map(p_game_id) THEN
      RAISE EXCEPTION 'permission denied for the game map' USING ERRCODE = '42501';
    END IF;
  ELSIF NOT quorvel.has_permission(p_organization_id, 'stadium_manage') OR p_map_id <> p_organization_id THEN
    RAISE EXCEPTION 'permission denied for the stadium map' USING ERRCODE = '42501';
  END IF;
  v_done := quorvel.claim_own_mutation(p_mutation_id, 'apply_stadium_coordinate_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;

  IF coalesce(p_away, false) THEN
    SELECT sync_revision INTO v_revision FROM public.game_stadium_map_positions
      WHERE game_stadium_map_id = v_map.id AND position_id = p_position_id FOR UPDATE;
  ELSE
    SELECT sync_revision INTO v_revision FROM public.position_coordinates
      WHERE map_id = p_organization_id AND position_id = p_position_id FOR UPDATE;
  END IF;
  IF v_revision IS NOT NULL AND coalesce(p_expected_revision, 0) > 0 AND v_revision <> p_expected_revision THEN
    RAISE EXCEPTION 'coordinate revision conflict: expected %, found %', p_expected_revision, v_revision
      USING ERRCODE = '40001';
  END IF;

  IF coalesce(p_away, false) THEN
    IF coalesce(p_delete, false) THEN
      UPDATE public.game_stadium_map_positions SET x_coordinate = NULL, y_coordinate = NULL
        WHERE game_stadium_map_id = v_map.id AND position_id = p_position_id;
      DELETE FROM public.game_stadium_map_positions
        WHERE game_stadium_map_id = v_map.id AND position_id = p_position_id AND instruction_pdf_path_override IS NULL;
    ELSE
      INSERT INTO public.game_stadium_map_positions (id, game_stadium_map_id, position_id, x_coordinate, y_coordinate)
      VALUES (coalesce(quorvel.try_uuid(p_entity_id), gen_random_uuid()), v_map.id, p_position_id, p_x, p_y)
      ON CONFLICT (game_stadium_map_id, position_id)
        DO UPDATE SET x_coordinate = excluded.x_coordinate, y_coordinate = excluded.y_coordinate;
    END IF;
  ELSE
    IF coalesce(p_delete, false) THEN
      DELETE FROM public.position_coordinates WHERE map_id = p_organization_id AND position_id = p_position_id;
    ELSE
      INSERT INTO public.position_coordinates (id, map_id, position_id, x_coordinate, y_coordinate)
      VALUES (coalesce(quorvel.try_uuid(p_entity_id), gen_random_uuid()), p_organization_id, p_position_id, p_x, p_y)
      ON CONFLICT (map_id, position_id)
        DO UPDATE SET x_coordinate = excluded.x_coordinate, y_coordinate = excluded.y_coordinate;
    END IF;
  END IF;
  v_result := jsonb_build_object('applied', true);
  PERFORM quorvel.record_mutation_result(p_mutation_id, v_result);
  RETURN v_result;
END
$function$;

CREATE OR REPLACE FUNCTION public.game_log_archive_delete(p_log_id uuid)
 RETURNS void
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_game uuid;
BEGIN
  SELECT game_id INTO v_game FROM public.game_logs WHERE id = p_log_id AND sync_deleted_at IS NULL FOR UPDATE;
  IF v_game IS NULL OR NOT quorvel.can_write_protocol(v_game) THEN
    RAISE EXCEPTION 'permission denied for game log %', p_log_id USING ERRCODE = '42501';
  END IF;
  UPDATE public.game_logs SET deleted_at = now() WHERE id = p_log_id AND deleted_at IS NULL;
END
$function$;

CREATE OR REPLACE FUNCTION public.game_log_archive_restore(p_log_id uuid)
 RETURNS void
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_game uuid;
BEGIN
  SELECT game_id INTO v_game FROM public.game_logs WHERE id = p_log_id AND sync_deleted_at IS NULL FOR UPDATE;
  IF v_game IS NULL OR NOT quorvel.can_write_protocol(v_game) THEN
    RAISE EXCEPTION 'permission denied for game log %', p_log_id USING ERRCODE = '42501';
  END IF;
  UPDATE public.game_logs SET deleted_at = NULL WHERE id = p_log_id AND deleted_at IS NOT NULL;
END
$function$;

CREATE OR REPLACE FUNCTION public.get_member_role_game_scope(p_member_id uuid)
 RETURNS jsonb
 LANGUAGE plpgsql
 STABLE SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_org uuid;
BEGIN
  SELECT organization_id INTO v_org FROM public.members WHERE id = p_member_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL OR NOT quorvel.is_org_member(v_org) THEN
    RAISE EXCEPTION 'permission denied to read the game scope of this member' USING ERRCODE = '42501';
  END IF;
  RETURN quorvel.member_game_scope_json(p_member_id);
END
$function$;

CREATE OR REPLACE FUNCTION public.replace_role_permissions(p_role_id uuid, p_permission_ids uuid[])
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_org uuid;
  v_ids uuid[] := ARRAY(SELECT DISTINCT unnest(coalesce(p_permission_ids, '{}')));
BEGIN
  SELECT organization_id INTO v_org FROM public.roles WHERE id = p_role_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL OR NOT quorvel.has_permission(v_org, 'settings_manage_roles') THEN
    RAISE EXCEPTION 'permission denied to change the permissions of this role' USING ERRCODE = '42501';
  END IF;
  IF EXISTS (SELECT 1 FROM unnest(v_ids) AS i(id) WHERE NOT EXISTS (SELECT 1 FROM public.permissions p
                                                                  WHERE p.id = i.id AND p.sync_deleted_at IS NULL)) THEN
    RAISE EXCEPTION 'Unknown permission id' USING ERRCODE = '23503';
  END IF;
  -- Only rights the role does not hold yet are granted here; keeping or removing needs no more.
  IF NOT quorvel.can_grant_keys(v_org, ARRAY(
       SELECT p.key FROM public.permissions p
       WHERE p.id = ANY (v_ids)
         AND NOT EXISTS (SELECT 1 FROM public.role_permissions rp
                         WHERE rp.role_id = p_role_id AND rp.permission_id = p.id AND rp.sync_deleted_at IS NULL))) THEN
    RAISE EXCEPTION 'permission denied to grant rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  DELETE FROM public.role_permissions WHERE role_id = p_role_id AND permission_id <> ALL (v_ids);
  INSERT INTO public.role_permissions (role_id, permission_id)
  SELECT p_role_id, i.id FROM unnest(v_ids) AS i(id)
  ON CONFLICT (role_id, permission_id) DO NOTHING;
  UPDATE public.roles SET updated_at = now() WHERE id = p_role_id;
  RETURN jsonb_build_object('role_id', p_role_id, 'permission_ids', to_jsonb(v_ids));
END
$function$;

CREATE OR REPLACE FUNCTION public.set_member_role_and_game_scope(p_member_id uuid, p_role_id uuid, p_scope_mode text, p_game_ids uuid[])
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_org uuid;
  v_games uuid[];
BEGIN
  SELECT organization_id INTO v_org FROM public.members WHERE id = p_member_id AND sync_deleted_at IS NULL;
  IF v_org IS NULL
     OR NOT quorvel.has_any_permission(v_org, '{settings_manage_roles,settings_manage_members}') THEN
    RAISE EXCEPTION 'permission denied to assign roles of this member' USING ERRCODE = '42501';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.roles WHERE id = p_role_id AND organization_id = v_org AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'Role not found in this organization' USING ERRCODE = 'P0002';
  END IF;
  IF NOT quorvel.can_grant_role(v_org, p_role_id) THEN
    RAISE EXCEPTION 'permission denied to grant a role with rights the caller does not hold' USING ERRCODE = '42501';
  END IF;
  IF p_scope_mode IS NULL OR p_scope_mode NOT IN ('all', 'selected') THEN
    RAISE EXCEPTION 'Invalid scope mode: %', p_scope_mode USING ERRCODE = '22023';
  END IF;
  IF p_scope_mode = 'selected' THEN
    v_games := ARRAY(SELECT DISTINCT g FROM unnest(coalesce(p_game_ids, '{}')) AS g ORDER BY g);
    IF EXISTS (SELECT 1 FROM unnest(v_games) AS g(id)
               WHERE NOT EXISTS (SELECT 1 FROM public.games x WHERE x.id = g.id AND x.organization_id = v_org
                                   AND x.sync_deleted_at IS NULL)) THEN
      RAISE EXCEPTION 'Game not found in this organization' USING ERRCODE = 'P0002';
    END IF;
  ELSE
    v_games := '{}';
  END IF;
  DELETE FROM public.member_roles WHERE member_id = p_member_id AND role_id <> p_role_id;
  INSERT INTO public.member_roles (member_id, role_id) VALUES (p_member_id, p_role_id)
  ON CONFLICT (member_id, role_id) DO NOTHING;
  INSERT INTO public.member_role_game_scopes (member_id, role_id, scope_mode, game_ids, updated_at)
  VALUES (p_member_id, p_role_id, p_scope_mode, v_games, now())
  ON CONFLICT (member_id) DO UPDATE
    SET role_id = EXCLUDED.role_id, scope_mode = EXCLUDED.scope_mode, game_ids = EXCLUDED.game_ids, updated_at = now();
  RETURN quorvel.member_game_scope_json(p_member_id);
END
$function$;

CREATE OR REPLACE FUNCTION public.update_structured_event_time(p_log_id uuid, p_occurred_at timestamp with time zone)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $function$
DECLARE
  v_log public.game_logs;
  v_game public.games;
  v_code text;
  v_previous timestamptz;
  v_phase timestamptz;
  v_result jsonb;
BEGIN
  IF p_occurred_at IS NULL THEN
    RAISE EXCEPTION 'p_occurred_at is required' USING ERRCODE = 'P0001';
  END IF;
  SELECT * INTO v_log FROM public.game_logs WHERE id = p_log_id AND sync_deleted_at IS NULL;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Log entry % not found', p_log_id USING ERRCODE = 'P0001';
  END IF;
  PERFORM quorvel.gameday_require_permission(v_log.game_id, quorvel.gameday_time_control_keys()
                                             || ARRAY['can_edit_protocol', 'gameday_protocol_edit']);
  v_code := nullif(v_log.event_code, '');
  IF v_code IS NULL THEN
    RAISE EXCEPTION 'Log entry is not a structured event' USING ERRCODE = 'P0001';
  END IF;
  IF v_code NOT IN ('gameday_started', 'kickoff', 'kickoff_first_half', 'first_half_end', 'halftime',
                    'second_half_start', 'kickoff_second_half', 'regular_time_end', 'extra_time_first_half_kickoff',
                    'extra_time_halftime', 'extra_time_second_half_kickoff', 'extra_time_end',
                    'penalty_shootout_start', 'penalty_shootout_end', 'fulltime') THEN
    RAISE EXCEPTION 'Unsupported structured event: %', v_code USING ERRCODE = 'P0001';
  END IF;
  v_game := quorvel.gameday_lock_game(v_log.game_id);
  UPDATE public.games SET
    kickoff_at = CASE WHEN v_code IN ('kickoff', 'kickoff_first_half') THEN p_occurred_at ELSE kickoff_at END,
    first_half_end_at = CASE WHEN v_code IN ('first_half_end', 'halftime') THEN p_occurred_at
                             ELSE first_half_end_at END,
    second_half_start_at = CASE WHEN v_code IN ('second_half_start', 'kickoff_second_half') THEN p_occurred_at
                                ELSE second_half_start_at END,
    regular_time_end_at = CASE WHEN v_code = 'regular_time_end' THEN p_occurred_at ELSE regular_time_end_at END,
    extra_time_first_half_start_at = CASE WHEN v_code = 'extra_time_first_half_kickoff' THEN p_occurred_at
                                          ELSE extra_time_first_half_start_at END,
    extra_time_first_half_end_at = CASE WHEN v_code = 'extra_time_halftime' THEN p_occurred_at
                                        ELSE extra_time_first_half_end_at END,
    extra_time_second_half_start_at = CASE WHEN v_code = 'extra_time_second_half_kickoff' THEN p_occurred_at
                                           ELSE extra_time_second_half_start_at END,
    extra_time_end_at = CASE WHEN v_code = 'extra_time_end' THEN p_occurred_at ELSE extra_time_end_at END,
    penalty_shootout_start_at = CASE WHEN v_code = 'penalty_shootout_start' THEN p_occurred_at
                                     ELSE penalty_shootout_start_at END,
    penalty_shootout_end_at = CASE WHEN v_code = 'penalty_shootout_end' THEN p_occurred_at
                                   ELSE penalty_shootout_end_at END,
    full_time_at = CASE WHEN v_code IN ('penalty_shootout_end', 'fulltime') THEN p_occurred_at ELSE full_time_at END
  WHERE id = v_game.id AND v_code <> 'gameday_started'
  RETURNING * INTO v_game;
  IF v_code = 'gameday_started' THEN
    SELECT * INTO v_game FROM public.games WHERE id = v_log.game_id;
  END IF;
  FOREACH v_phase IN ARRAY ARRAY[v_game.kickoff_at, v_game.first_half_end_at, v_game.second_half_start_at,
                                 v_game.regular_time_end_at, v_game.extra_time_first_half_start_at,
                                 v_game.extra_time_first_half_end_at, v_game.extra_time_second_half_start_at,
                                 v_game.extra_time_end_at] LOOP
    CONTINUE WHEN v_phase IS NULL;
    IF v_previous IS NOT NULL AND v_phase < v_previous THEN
      RAISE EXCEPTION 'Invalid game phase time order' USING ERRCODE = 'P0001';
    END IF;
    v_previous := v_phase;
  END LOOP;
  UPDATE public.game_logs SET occurred_at = p_occurred_at,
    game_time_seconds = CASE WHEN game_time_source = 'automatic' THEN quorvel.gameday_match_seconds(v_game, p_occurred_at)
                             ELSE game_time_seconds END
  WHERE id = p_log_id
  RETURNING to_jsonb(game_logs.*) INTO v_result;
  UPDATE public.game_logs SET game_time_seconds = quorvel.gameday_match_seconds(v_game, occurred_at)
  WHERE game_id = v_game.id AND id <> p_log_id AND game_time_source = 'automatic';
  RETURN v_result;
END
$function$;
