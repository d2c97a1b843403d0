CREATE OR REPLACE FUNCTION quorvel.account_push_game_entry(p_body jsonb) RETURNS jsonb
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
  IF NOT coalesce(quorvel.may('push:' || CASE v_type WHEN 'gameday_protocol_entry' THEN v_type ELSE 'gameday_chat' END,
                        NULL, v_game.id), false) THEN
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

REVOKE ALL ON FUNCTION quorvel.account_push_game_entry(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
