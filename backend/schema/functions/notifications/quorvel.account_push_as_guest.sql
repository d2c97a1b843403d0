-- A match-day push sent by a guest of the game. Its texts are the catalogue's, filled with the
-- server's game name and the body's few typed values, as a member's push.
CREATE OR REPLACE FUNCTION quorvel.account_push_as_guest(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_type text := coalesce(quorvel.account_text(p_body, 'type'), '');
  v_action text := quorvel.push_kind_action(v_type);
  v_data jsonb := CASE WHEN jsonb_typeof(p_body -> 'data') = 'object' THEN p_body -> 'data' ELSE '{}'::jsonb END;
  v_org uuid := storage.try_uuid(btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), '')));
  v_game games;
  v_member uuid;
  v_event text := '';
  v_event_id text := quorvel.push_short_text(p_body, 'eventId', 100);
  v_log game_logs;
  v_message game_chat_messages;
  v_kept jsonb;
  v_values jsonb;
  v_texts jsonb;
BEGIN
  SELECT * INTO v_game FROM games
  WHERE id = storage.try_uuid(CASE WHEN v_type = 'org_notification' THEN quorvel.account_text(v_data, 'game_id')
                                   ELSE quorvel.account_text(p_body, 'gameId') END)
    AND organization_id = v_org AND sync_deleted_at IS NULL;
  IF v_game.id IS NULL THEN
    RETURN quorvel.account_error(400, 'Unknown game');
  END IF;
  v_member := quorvel.guest_member_with_any(v_game.id, quorvel.action_guest_keys(v_action));
  IF v_member IS NULL THEN
    RETURN quorvel.account_error(403, 'MISSING_PERMISSION');
  END IF;

  v_kept := jsonb_build_object('type', v_type, 'organizationId', v_game.organization_id, 'gameId', v_game.id,
                               'gameName', v_game.home_team || ' vs ' || v_game.guest_team);
  IF v_type = 'org_notification' THEN
    v_event := coalesce(quorvel.account_text(v_data, 'event_type'), '');
    v_kept := v_kept || jsonb_build_object('data', jsonb_strip_nulls(jsonb_build_object(
      'event_type', v_event, 'event_id', quorvel.push_short_text(v_data, 'event_id', 100),
      'event_source', quorvel.push_short_text(v_data, 'event_source', 40), 'game_id', v_game.id,
      'member_id', v_member)));
  ELSIF v_type = 'gameday_protocol_entry' THEN
    SELECT * INTO v_log FROM game_logs
    WHERE id = storage.try_uuid(v_event_id) AND game_id = v_game.id AND deleted_at IS NULL
      AND sync_deleted_at IS NULL;
    IF v_log.id IS NULL THEN
      RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
    END IF;
    v_kept := v_kept || jsonb_strip_nulls(jsonb_build_object(
      'eventType', v_log.event_type, 'createdByMemberId', v_member,
      'unitName', (SELECT u.name FROM units u WHERE u.id = v_log.unit_id AND u.sync_deleted_at IS NULL)));
  ELSIF v_type = 'gameday_chat' THEN
    SELECT * INTO v_message FROM game_chat_messages
    WHERE id = storage.try_uuid(v_event_id) AND game_id = v_game.id AND member_id = v_member
      AND sync_deleted_at IS NULL;
    IF v_message.id IS NULL THEN
      RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
    END IF;
    v_kept := v_kept || jsonb_build_object('senderMemberId', v_member, 'senderName', v_message.member_name,
                                           'messagePreview', left(v_message.message, 100));
  END IF;
  IF v_event_id IS NOT NULL THEN
    v_kept := v_kept || jsonb_build_object('eventId', v_event_id);
  END IF;
  v_values := jsonb_build_object('game', v_kept ->> 'gameName', 'unit', coalesce(v_kept ->> 'unitName', ''),
                                 'sender', coalesce(v_kept ->> 'senderName', ''),
                                 'preview', coalesce(v_kept ->> 'messagePreview', ''));
  v_texts := quorvel.push_catalogue_texts(v_type, v_event, v_values);
  IF v_texts IS NULL THEN
    RETURN quorvel.account_error(400, 'Unsupported notification');
  END IF;
  INSERT INTO push_notifications (kind, organization_id, game_id, actor_member_id, event_id, title, body, texts)
  VALUES (v_type, v_game.organization_id, v_game.id, v_member, v_event_id, v_texts -> 'de' ->> 'title', v_kept,
          v_texts);
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_push_as_guest(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
