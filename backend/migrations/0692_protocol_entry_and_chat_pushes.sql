-- A new protocol entry and a new match-day chat message announce themselves to the club. Each push
-- names an entry or message that exists in the named game and that the signed-in member may have
-- written: an entry for the right to log events, a message for the chat right (and only one's own
-- message). The actor, the game name, the unit and the text preview are the server's; of the body
-- only the ids and the event type count.

ALTER TABLE quorvel.push_notifications DROP CONSTRAINT push_notifications_kind_check;
ALTER TABLE quorvel.push_notifications ADD CONSTRAINT push_notifications_kind_check
  CHECK (kind IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'gameday_finish', 'member_event',
                  'beta_event', 'gameday_protocol_entry', 'gameday_chat'));

INSERT INTO quorvel.push_texts (kind, event, language, title, body) VALUES
  ('gameday_protocol_entry', '', 'de', 'Neuer Protokolleintrag', '{game}: {unit}'),
  ('gameday_protocol_entry', '', 'en', 'New protocol entry', '{game}: {unit}'),
  ('gameday_chat', '', 'de', 'Neue Chat-Nachricht', '{sender}: {preview}'),
  ('gameday_chat', '', 'en', 'New chat message', '{sender}: {preview}');

CREATE FUNCTION quorvel.account_push_game_entry(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_type text := coalesce(quorvel.account_text(p_body, 'type'), '');
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_org organizations;
  v_member uuid;
  v_game games;
  v_event_id uuid := storage.try_uuid(quorvel.push_short_text(p_body, 'eventId', 100));
  v_log game_logs;
  v_message game_chat_messages;
  v_kept jsonb;
  v_values jsonb;
  v_texts jsonb;
BEGIN
  SELECT * INTO v_org FROM organizations
  WHERE (id = storage.try_uuid(v_org_text) OR (storage.try_uuid(v_org_text) IS NULL AND organization_id = v_org_text))
    AND sync_deleted_at IS NULL;
  v_member := quorvel.current_member_id(v_org.id);
  IF v_org.id IS NULL OR v_member IS NULL THEN
    RETURN quorvel.account_error(403, 'Not a member of this organization');
  END IF;
  SELECT * INTO v_game FROM games
  WHERE id = storage.try_uuid(quorvel.account_text(p_body, 'gameId')) AND organization_id = v_org.id
    AND sync_deleted_at IS NULL;
  IF v_game.id IS NULL THEN
    RETURN quorvel.account_error(400, 'Unknown game');
  END IF;
  IF NOT quorvel.gameday_has_any_permission(v_game.id, CASE v_type
       WHEN 'gameday_protocol_entry' THEN quorvel.gameday_log_event_keys()
       ELSE ARRAY['gameday_chat'] END) THEN
    RETURN quorvel.account_error(403, 'MISSING_PERMISSION');
  END IF;

  v_kept := jsonb_build_object('type', v_type, 'organizationId', v_org.id, 'gameId', v_game.id,
                               'gameName', v_game.home_team || ' vs ' || v_game.guest_team);
  IF v_type = 'gameday_protocol_entry' THEN
    SELECT * INTO v_log FROM game_logs
    WHERE id = v_event_id AND game_id = v_game.id AND deleted_at IS NULL AND sync_deleted_at IS NULL;
    IF v_log.id IS NULL THEN
      RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
    END IF;
    v_kept := v_kept || jsonb_strip_nulls(jsonb_build_object(
      'eventId', v_log.id, 'eventType', v_log.event_type, 'createdByMemberId', v_member,
      'unitName', (SELECT u.name FROM units u WHERE u.id = v_log.unit_id AND u.sync_deleted_at IS NULL)));
    v_values := jsonb_build_object('game', v_kept ->> 'gameName', 'unit', coalesce(v_kept ->> 'unitName', ''));
  ELSE
    SELECT * INTO v_message FROM game_chat_messages
    WHERE id = v_event_id AND game_id = v_game.id AND member_id = v_member AND sync_deleted_at IS NULL;
    IF v_message.id IS NULL THEN
      RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
    END IF;
    v_kept := v_kept || jsonb_build_object(
      'eventId', v_message.id, 'senderMemberId', v_member, 'senderName', v_message.member_name,
      'messagePreview', left(v_message.message, 100));
    v_values := jsonb_build_object('sender', v_kept ->> 'senderName', 'preview', v_kept ->> 'messagePreview');
  END IF;
  v_texts := quorvel.push_catalogue_texts(v_type, '', v_values);
  INSERT INTO push_notifications (kind, organization_id, game_id, actor_member_id, event_id, title, body, texts)
  VALUES (v_type, v_org.id, v_game.id, v_member, v_event_id::text, v_texts -> 'de' ->> 'title', v_kept, v_texts);
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_game_entry(jsonb) FROM PUBLIC, anon, authenticated;

-- The entry point hands the two new kinds to the function above; every other kind keeps its way.
ALTER FUNCTION quorvel.account_push_notification(jsonb) RENAME TO account_push_notification_before_entries;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification_before_entries(jsonb) FROM PUBLIC, anon, authenticated;

CREATE FUNCTION quorvel.account_push_notification(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
BEGIN
  IF coalesce(quorvel.account_text(p_body, 'type'), '') IN ('gameday_protocol_entry', 'gameday_chat') THEN
    RETURN quorvel.account_push_game_entry(p_body);
  END IF;
  RETURN quorvel.account_push_notification_before_entries(p_body);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) TO anon, authenticated, service_role;
