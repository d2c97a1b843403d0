-- The console's pushes: a direct message and an update notice write the texts their sender typed
-- (there is no catalogue text to translate), with the link as their route when they carry one.
CREATE OR REPLACE FUNCTION quorvel.account_push_admin(p_body jsonb) RETURNS jsonb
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
  v_fields jsonb;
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
    v_fields := quorvel.notification_fields('admin_direct', '', jsonb_strip_nulls(jsonb_build_object('target_url', v_link)));
    v_kept := jsonb_strip_nulls(jsonb_build_object('type', v_fields ->> 'type', 'target_url', v_link));
    INSERT INTO member_notifications (organization_id, member_id, kind, notification_type, title, body, data,
                                      target_route, target_params)
    SELECT v_member.organization_id, v_member.id, 'admin_direct', v_fields ->> 'type', v_title, v_message, v_kept,
           v_fields ->> 'route', v_fields -> 'params'
    WHERE NOT EXISTS (SELECT 1 FROM notification_preferences p
                      WHERE p.member_id = v_member.id AND p.sync_deleted_at IS NULL AND p.all_notifications_disabled);
    RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'recipients', 1));
  END IF;

  v_platform := quorvel.account_text(p_body, 'platform');
  IF v_platform IS NULL OR v_platform NOT IN ('android', 'ios') THEN
    RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
  END IF;
  v_fields := quorvel.notification_fields('admin_broadcast', '', jsonb_strip_nulls(jsonb_build_object('target_url', v_link)));
  v_kept := jsonb_strip_nulls(jsonb_build_object(
    'type', v_fields ->> 'type', 'notification_type', v_fields ->> 'type', 'target_url', v_link,
    'version', left(quorvel.account_text(v_data, 'version'), 64),
    'release_channel', left(quorvel.account_text(v_data, 'release_channel'), 32), 'platform', v_platform));
  SELECT count(*) INTO v_devices FROM device_tokens d
  WHERE d.platform = v_platform AND d.is_active
    AND EXISTS (SELECT 1 FROM members m WHERE m.member_number = d.member_number AND m.sync_deleted_at IS NULL);
  INSERT INTO member_notifications (organization_id, member_id, kind, notification_type, title, body, data,
                                    target_route, target_params)
  SELECT m.organization_id, m.id, 'admin_broadcast', v_fields ->> 'type', v_title, v_message, v_kept,
         v_fields ->> 'route', v_fields -> 'params'
  FROM members m
  WHERE m.sync_deleted_at IS NULL
    AND EXISTS (SELECT 1 FROM device_tokens d
                WHERE d.member_number = m.member_number AND d.platform = v_platform AND d.is_active)
    AND NOT EXISTS (SELECT 1 FROM notification_preferences p
                    WHERE p.member_id = m.id AND p.sync_deleted_at IS NULL AND p.all_notifications_disabled);
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true, 'recipients', v_devices));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_push_admin(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
