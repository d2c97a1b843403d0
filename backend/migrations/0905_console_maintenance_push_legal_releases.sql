-- The console's maintenance switch, its pushes to members and devices, the publication and removal
-- of legal document versions, and the releases with their store-status check. Each asks the
-- rulebook for the system administrator from the session; nothing in a body names the actor.

INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('procedure:admin_set_maintenance_state', 'procedure', true),
  ('push:admin_direct', 'procedure', true),
  ('push:admin_broadcast', 'procedure', true),
  ('procedure:admin_publish_legal_document_version', 'procedure', true),
  ('procedure:admin_delete_legal_document_version', 'procedure', true),
  ('write:app_releases', 'write', true),
  ('procedure:sync_store_release_status', 'procedure', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('procedure:admin_set_maintenance_state', 'system_admin', ''),
  ('push:admin_direct', 'system_admin', ''),
  ('push:admin_broadcast', 'system_admin', ''),
  ('procedure:admin_publish_legal_document_version', 'system_admin', ''),
  ('procedure:admin_delete_legal_document_version', 'system_admin', ''),
  ('write:app_releases', 'system_admin', ''),
  ('procedure:sync_store_release_status', 'system_admin', '');

-- ---------------------------------------------------------------------------------------------
-- Maintenance: the answer says "success" as the console reads it, beside the saved state.
CREATE OR REPLACE FUNCTION public.admin_set_maintenance_state(p_enabled boolean, p_title text, p_message text,
                                                              p_new_code text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_state public.app_maintenance_state;
  v_code text := btrim(p_new_code);
BEGIN
  IF NOT quorvel.may('procedure:admin_set_maintenance_state', NULL, NULL) THEN
    RAISE EXCEPTION 'permission denied for maintenance mode' USING ERRCODE = '42501';
  END IF;
  IF v_code IS NOT NULL AND v_code <> '' AND v_code !~ '^[0-9]{6}$' THEN
    RAISE EXCEPTION 'the maintenance code must have 6 digits' USING ERRCODE = '22023';
  END IF;
  IF char_length(coalesce(p_title, '')) > 200 OR char_length(coalesce(p_message, '')) > 2000 THEN
    RAISE EXCEPTION 'maintenance texts too long' USING ERRCODE = '22001';
  END IF;
  IF coalesce(p_enabled, false) AND (v_code IS NULL OR v_code = '')
     AND NOT EXISTS (SELECT 1 FROM quorvel.maintenance_bypass_secret WHERE id = 1) THEN
    RAISE EXCEPTION 'a bypass code is required before enabling maintenance mode' USING ERRCODE = '22023';
  END IF;
  IF v_code = '' THEN
    DELETE FROM quorvel.maintenance_bypass_secret WHERE id = 1;
  ELSIF v_code IS NOT NULL THEN
    INSERT INTO quorvel.maintenance_bypass_secret (id, code_hash, set_at)
      VALUES (1, extensions.crypt(v_code, extensions.gen_salt('bf', 8)), now())
      ON CONFLICT (id) DO UPDATE SET code_hash = excluded.code_hash, set_at = excluded.set_at;
    DELETE FROM quorvel.maintenance_bypass_attempts;
  END IF;
  UPDATE public.app_maintenance_state SET
    enabled = coalesce(p_enabled, false),
    title = coalesce(p_title, ''),
    message = coalesce(p_message, ''),
    bypass_code_configured = EXISTS (SELECT 1 FROM quorvel.maintenance_bypass_secret WHERE id = 1),
    updated_at = now()
  WHERE id = 1
  RETURNING * INTO v_state;
  RETURN to_jsonb(v_state) || jsonb_build_object('success', true);
END
$$;

-- ---------------------------------------------------------------------------------------------
-- The administrator's pushes. No push provider runs beside this backend: a direct push becomes
-- one inbox row of the member, an update notice one inbox row per member with an active device of
-- the platform; "recipients" counts those devices. A member who switched every notification off
-- gets no row.
CREATE FUNCTION quorvel.push_admin_link(p_value text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN p_value ~* '^https?://[^\s]+$' AND char_length(p_value) <= 500 THEN p_value END
$$;

CREATE FUNCTION quorvel.account_push_admin(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_type text := quorvel.account_text(p_body, 'type');
  v_title text := quorvel.push_short_text(p_body, 'title', 200);
  v_message text := quorvel.push_short_text(p_body, 'message', 2000);
  v_data jsonb := CASE WHEN jsonb_typeof(p_body -> 'data') = 'object' THEN p_body -> 'data' ELSE '{}'::jsonb END;
  v_link text;
  v_member members;
  v_platform text;
  v_devices integer;
  v_kept jsonb;
BEGIN
  IF NOT quorvel.may('push:' || v_type, NULL, NULL) THEN
    RETURN quorvel.account_error(403, 'MISSING_PERMISSION');
  END IF;
  IF coalesce(v_title, '') = '' OR coalesce(v_message, '') = '' THEN
    RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
  END IF;
  IF v_data ? 'target_url' THEN
    v_link := quorvel.push_admin_link(btrim(coalesce(quorvel.account_text(v_data, 'target_url'), '')));
    IF v_link IS NULL THEN
      RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
    END IF;
  END IF;

  IF v_type = 'admin_direct' THEN
    SELECT * INTO v_member FROM members
    WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'memberId'))
      AND organization_id = storage.try_uuid(quorvel.account_text(p_body, 'organizationId'))
      AND sync_deleted_at IS NULL;
    IF v_member.id IS NULL THEN
      RETURN quorvel.account_error(404, 'MEMBER_NOT_FOUND');
    END IF;
    v_kept := jsonb_strip_nulls(jsonb_build_object('type', 'admin_direct', 'target_url', v_link));
    INSERT INTO member_notifications (organization_id, member_id, kind, notification_type, title, body, data)
    SELECT v_member.organization_id, v_member.id, 'admin_direct', 'admin_direct', v_title, v_message, v_kept
    WHERE NOT EXISTS (SELECT 1 FROM notification_preferences p
                      WHERE p.member_id = v_member.id AND p.sync_deleted_at IS NULL AND p.all_notifications_disabled);
    RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'recipients', 1));
  END IF;

  v_platform := quorvel.account_text(p_body, 'platform');
  IF v_platform IS NULL OR v_platform NOT IN ('android', 'ios') THEN
    RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
  END IF;
  v_kept := jsonb_strip_nulls(jsonb_build_object(
    'type', 'admin_broadcast', 'notification_type', 'app_update', 'target_url', v_link,
    'version', left(quorvel.account_text(v_data, 'version'), 64),
    'release_channel', left(quorvel.account_text(v_data, 'release_channel'), 32), 'platform', v_platform));
  SELECT count(*) INTO v_devices FROM device_tokens d
  WHERE d.platform = v_platform AND d.is_active
    AND EXISTS (SELECT 1 FROM members m WHERE m.member_number = d.member_number AND m.sync_deleted_at IS NULL);
  INSERT INTO member_notifications (organization_id, member_id, kind, notification_type, title, body, data)
  SELECT m.organization_id, m.id, 'admin_broadcast', 'app_update', v_title, v_message, v_kept
  FROM members m
  WHERE m.sync_deleted_at IS NULL
    AND EXISTS (SELECT 1 FROM device_tokens d
                WHERE d.member_number = m.member_number AND d.platform = v_platform AND d.is_active)
    AND NOT EXISTS (SELECT 1 FROM notification_preferences p
                    WHERE p.member_id = m.id AND p.sync_deleted_at IS NULL AND p.all_notifications_disabled);
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'recipients', v_devices));
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_admin(jsonb) FROM PUBLIC, anon, authenticated;

ALTER FUNCTION quorvel.account_push_notification(jsonb) RENAME TO account_push_notification_before_admin;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification_before_admin(jsonb) FROM PUBLIC, anon, authenticated;

CREATE FUNCTION quorvel.account_push_notification(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
BEGIN
  IF coalesce(quorvel.account_text(p_body, 'type'), '') IN ('admin_direct', 'admin_broadcast') THEN
    RETURN quorvel.account_push_admin(p_body);
  END IF;
  RETURN quorvel.account_push_notification_before_admin(p_body);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) TO anon, authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Legal document versions are published and removed in one transaction each, so a failed insert
-- never leaves a document without its current version.

-- The number a new version of the language gets: the highest of the kind in either language, one
-- more when the language already holds that number; 1 for the first.
CREATE FUNCTION quorvel.next_legal_document_version(p_document_key text, p_language text) RETURNS integer
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH live AS (SELECT language_code, version_number FROM legal_document_versions
                WHERE document_key = p_document_key AND sync_deleted_at IS NULL),
       top AS (SELECT max(version_number) AS highest FROM live)
  SELECT CASE WHEN top.highest IS NULL THEN 1
              WHEN EXISTS (SELECT 1 FROM live WHERE language_code = p_language AND version_number = top.highest)
                THEN top.highest + 1
              ELSE top.highest END
  FROM top
$$;
REVOKE EXECUTE ON FUNCTION quorvel.next_legal_document_version(text, text) FROM PUBLIC, anon, authenticated;

CREATE FUNCTION public.admin_publish_legal_document_version(p_document_key text, p_language_code text,
                                                            p_version_number integer, p_title text,
                                                            p_file_name text, p_storage_path text,
                                                            p_file_size_bytes bigint, p_notes text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_row legal_document_versions;
BEGIN
  IF NOT quorvel.may('procedure:admin_publish_legal_document_version', NULL, NULL) THEN
    RAISE EXCEPTION 'permission denied for legal documents' USING ERRCODE = '42501';
  END IF;
  IF p_document_key IS NULL OR p_document_key NOT IN ('privacy_policy', 'dpa', 'license_agreement', 'terms', 'tom')
     OR p_language_code IS NULL OR p_language_code NOT IN ('de', 'en') THEN
    RAISE EXCEPTION 'unknown legal document' USING ERRCODE = '22023';
  END IF;
  IF char_length(coalesce(p_title, '')) > 200 OR char_length(coalesce(p_file_name, '')) > 255
     OR char_length(coalesce(p_notes, '')) > 2000 OR coalesce(p_file_size_bytes, 0) < 0 THEN
    RAISE EXCEPTION 'legal document fields out of bounds' USING ERRCODE = '22001';
  END IF;
  -- One publication of a kind at a time; a number another administrator took meanwhile is refused.
  PERFORM pg_advisory_xact_lock(hashtext('quorvel.legal_document_versions:' || p_document_key));
  IF p_version_number IS DISTINCT FROM quorvel.next_legal_document_version(p_document_key, p_language_code) THEN
    RAISE EXCEPTION 'legal document version number taken' USING ERRCODE = '40001';
  END IF;
  IF p_storage_path IS NULL OR char_length(p_storage_path) > 400
     OR p_storage_path !~ ('^' || p_document_key || '/' || p_language_code || '/v' || p_version_number
                           || '/[A-Za-z0-9_.-]+$') THEN
    RAISE EXCEPTION 'legal document storage path out of place' USING ERRCODE = '22023';
  END IF;
  UPDATE legal_document_versions SET is_current = false
  WHERE document_key = p_document_key AND language_code = p_language_code AND is_current
    AND sync_deleted_at IS NULL;
  INSERT INTO legal_document_versions (document_key, language_code, title, version_number, file_name, storage_bucket,
                                       storage_path, content_type, file_size_bytes, requires_consent, is_current,
                                       notes)
  VALUES (p_document_key, p_language_code, coalesce(p_title, ''), p_version_number, coalesce(p_file_name, ''),
          'legal_documents', p_storage_path, 'application/pdf', p_file_size_bytes, true, true, nullif(btrim(p_notes), ''))
  RETURNING * INTO v_row;
  RETURN to_jsonb(v_row);
END
$$;
REVOKE EXECUTE ON FUNCTION public.admin_publish_legal_document_version(text, text, integer, text, text, text, bigint,
                                                                       text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.admin_publish_legal_document_version(text, text, integer, text, text, text, bigint,
                                                                      text) TO authenticated, service_role;

-- Removes a version; a current one hands "current" to the highest other version of its language.
-- The last version of a document and language stays. Answers the removed row (its file's place).
CREATE FUNCTION public.admin_delete_legal_document_version(p_version_id uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_row legal_document_versions;
  v_next uuid;
BEGIN
  IF NOT quorvel.may('procedure:admin_delete_legal_document_version', NULL, NULL) THEN
    RAISE EXCEPTION 'permission denied for legal documents' USING ERRCODE = '42501';
  END IF;
  SELECT * INTO v_row FROM legal_document_versions WHERE id = p_version_id AND sync_deleted_at IS NULL;
  IF v_row.id IS NULL THEN
    RAISE EXCEPTION 'legal document version not found' USING ERRCODE = 'P0002';
  END IF;
  PERFORM pg_advisory_xact_lock(hashtext('quorvel.legal_document_versions:' || v_row.document_key));
  SELECT id INTO v_next FROM legal_document_versions
  WHERE document_key = v_row.document_key AND language_code = v_row.language_code AND id <> v_row.id
    AND sync_deleted_at IS NULL
  ORDER BY version_number DESC LIMIT 1;
  IF v_next IS NULL THEN
    RAISE EXCEPTION 'the last version of a document cannot be deleted' USING ERRCODE = '23514';
  END IF;
  IF v_row.is_current THEN
    UPDATE legal_document_versions SET is_current = false WHERE id = v_row.id;
    UPDATE legal_document_versions SET is_current = true WHERE id = v_next;
  END IF;
  DELETE FROM legal_document_versions WHERE id = v_row.id;
  RETURN to_jsonb(v_row);
END
$$;
REVOKE EXECUTE ON FUNCTION public.admin_delete_legal_document_version(uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.admin_delete_legal_document_version(uuid) TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Releases are written by the rulebook's row.
DO $$
DECLARE
  v_policy record;
  v_rule constant text := '(quorvel.may(''write:app_releases'', NULL, NULL))';
BEGIN
  FOR v_policy IN SELECT tablename, policyname, cmd FROM pg_policies
                  WHERE schemaname = 'public' AND tablename IN ('app_releases', 'app_release_platform_status')
                    AND cmd <> 'SELECT' LOOP
    EXECUTE format('ALTER POLICY %I ON public.%I', v_policy.policyname, v_policy.tablename)
            || CASE v_policy.cmd WHEN 'INSERT' THEN ' WITH CHECK ' || v_rule
                                 WHEN 'DELETE' THEN ' USING ' || v_rule
                                 ELSE ' USING ' || v_rule || ' WITH CHECK ' || v_rule END;
  END LOOP;
END
$$;

-- The store-status check. The stores themselves are not reached from this backend: the local check
-- records its run on every platform row of the release and sets the status from what the row
-- holds (an Android row needs the store build number it is published under), then activates the
-- release once a platform is available, unless a row holds the activation back.
CREATE FUNCTION quorvel.admin_sync_store_release_status(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_release app_releases;
  v_held boolean;
  v_available integer;
BEGIN
  IF NOT quorvel.may('procedure:sync_store_release_status', NULL, NULL) THEN
    RETURN quorvel.account_error(403, 'MISSING_PERMISSION');
  END IF;
  SELECT * INTO v_release FROM app_releases WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'releaseId'));
  IF v_release.id IS NULL THEN
    RETURN quorvel.account_error(404, 'RELEASE_NOT_FOUND');
  END IF;
  SELECT coalesce(bool_or(coalesce((raw_payload ->> 'activation_hold')::boolean, false)), false) INTO v_held
  FROM app_release_platform_status WHERE release_id = v_release.id AND jsonb_typeof(raw_payload -> 'activation_hold') = 'boolean';
  UPDATE app_release_platform_status SET
    status = CASE WHEN platform = 'android' AND coalesce(store_build_number, 0) <= 0 THEN 'not_found' ELSE 'available' END,
    store_version = v_release.version,
    checked_at = now(),
    updated_at = now(),
    raw_payload = coalesce(raw_payload, '{}'::jsonb)
                  || jsonb_build_object('source', 'local_store_check', 'checked_at', now())
  WHERE release_id = v_release.id;
  SELECT count(*) INTO v_available FROM app_release_platform_status
  WHERE release_id = v_release.id AND status = 'available';
  IF v_available > 0 AND NOT v_held THEN
    UPDATE app_releases SET is_active = true, updated_at = now() WHERE id = v_release.id;
  END IF;
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'available', v_available,
                                                        'activated', v_available > 0 AND NOT v_held));
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.admin_sync_store_release_status(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.admin_sync_store_release_status(jsonb) TO anon, authenticated, service_role;
