-- A guest of a game announces what it may do there and hears what it may read there. It sends the
-- game-state push with game control, the game-day-finished push with game control, game data or
-- game settings, a protocol entry's push with the protocol edit key and a chat message's push with
-- the chat key; goals and check-ins stay the club's, as their writes do. It receives a game's
-- match-day pushes of the game it takes part in: a goal, a game state and the finished game day
-- with any access, a protocol entry with a protocol key, a chat message with the chat key and a
-- check-in with a check-in reading key. The rulebook's rows say which keys; the sender is the
-- guest's own member row in the game, as the session has it.

INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('push:gameday_protocol_entry', 'procedure', true),
  ('push:gameday_chat', 'procedure', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('push:gameday_state', 'guest', 'game_control'),
  ('push:gameday_finish', 'guest', 'game_control'),
  ('push:gameday_finish', 'guest', 'game_data_edit'),
  ('push:gameday_finish', 'guest', 'settings_manage'),
  ('push:gameday_protocol_entry', 'role', 'can_log_events'),
  ('push:gameday_protocol_entry', 'role', 'gameday_protocol_edit'),
  ('push:gameday_protocol_entry', 'guest', 'protocol_edit'),
  ('push:gameday_chat', 'role', 'gameday_chat'),
  ('push:gameday_chat', 'guest', 'chat');

-- The rulebook's action of a push kind; NULL for a kind no guest sends or hears.
CREATE FUNCTION quorvel.push_kind_action(p_kind text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_kind
    WHEN 'gameday_goal' THEN 'push:gameday_goal'
    WHEN 'org_notification' THEN 'push:gameday_state'
    WHEN 'gameday_finish' THEN 'push:gameday_finish'
    WHEN 'gameday_checkin' THEN 'push:gameday_checkin'
    WHEN 'gameday_protocol_entry' THEN 'push:gameday_protocol_entry'
    WHEN 'gameday_chat' THEN 'push:gameday_chat' END
$$;

-- The read a recipient of a match-day push needs.
CREATE FUNCTION quorvel.push_kind_read(p_kind text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_kind
    WHEN 'gameday_goal' THEN 'read:games'
    WHEN 'org_notification' THEN 'read:games'
    WHEN 'gameday_finish' THEN 'read:games'
    WHEN 'gameday_checkin' THEN 'read:checkins'
    WHEN 'gameday_protocol_entry' THEN 'read:protocol'
    WHEN 'gameday_chat' THEN 'read:chat' END
$$;

-- A match-day push sent by a guest of the game. Its texts are the catalogue's, filled with the
-- server's game name and the body's few typed values, as a member's push.
CREATE FUNCTION quorvel.account_push_as_guest(p_body jsonb) RETURNS jsonb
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
REVOKE EXECUTE ON FUNCTION quorvel.account_push_as_guest(jsonb) FROM PUBLIC, anon, authenticated;

-- The entry point hands a match-day push of a caller who is no member of the named club to the
-- guests' function above; every other push keeps its way.
ALTER FUNCTION quorvel.account_push_notification(jsonb) RENAME TO account_push_notification_before_guests;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification_before_guests(jsonb) FROM PUBLIC, anon, authenticated;

CREATE FUNCTION quorvel.account_push_notification(p_body jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, public, pg_temp AS $$
DECLARE
  v_type text := coalesce(quorvel.account_text(p_body, 'type'), '');
  v_org uuid := storage.try_uuid(btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), '')));
BEGIN
  IF v_type IN ('org_notification', 'gameday_finish', 'gameday_protocol_entry', 'gameday_chat')
     AND auth.uid() IS NOT NULL AND v_org IS NOT NULL AND quorvel.current_member_id(v_org) IS NULL THEN
    RETURN quorvel.account_push_as_guest(p_body);
  END IF;
  RETURN quorvel.account_push_notification_before_guests(p_body);
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification(jsonb) TO anon, authenticated, service_role;

-- Delivery of a match-day push to the game's live guests (the club's members have theirs): an inbox
-- row for each guest but the sender whose keys in the game grant the push's read, unless its
-- switches keep the push off.
CREATE FUNCTION quorvel.push_deliver_to_guests() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_read text := quorvel.push_kind_read(NEW.kind);
  v_keys text[];
  v_column text := quorvel.push_preference_column(NEW.kind, '');
  v_data jsonb;
BEGIN
  IF v_read IS NULL OR NEW.game_id IS NULL OR NEW.texts IS NULL THEN
    RETURN NULL;
  END IF;
  v_keys := quorvel.action_guest_keys(v_read);
  v_data := jsonb_strip_nulls(jsonb_build_object(
    'type', NEW.kind, 'localized_content', NEW.texts, 'game_id', NEW.game_id, 'event_id', NEW.event_id,
    'actor_member_id', NEW.actor_member_id, 'sender_member_id', NEW.body ->> 'senderMemberId'));
  INSERT INTO public.member_notifications (organization_id, member_id, kind, notification_type, title, body, data,
                                           game_id)
  SELECT m.organization_id, m.id, NEW.kind, NEW.kind, coalesce(NEW.texts -> 'de' ->> 'title', ''),
         coalesce(NEW.texts -> 'de' ->> 'body', ''), v_data, NEW.game_id
  FROM public.members m
  WHERE m.sync_deleted_at IS NULL AND m.id IS DISTINCT FROM NEW.actor_member_id
    AND m.organization_id <> NEW.organization_id
    AND EXISTS (SELECT 1 FROM quorvel.guest_game_keys k
                WHERE k.member_id = m.id AND k.game_id = NEW.game_id AND (k.key = ANY (v_keys) OR '*' = ANY (v_keys)))
    AND NOT EXISTS (
      SELECT 1 FROM public.notification_preferences p
      WHERE p.member_id = m.id AND p.sync_deleted_at IS NULL
        AND (p.all_notifications_disabled
             OR (v_column IS NOT NULL AND (to_jsonb(p) ->> v_column) = 'false')));
  RETURN NULL;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.push_deliver_to_guests() FROM PUBLIC, anon, authenticated;
CREATE TRIGGER push_notifications_deliver_to_guests AFTER INSERT ON quorvel.push_notifications
  FOR EACH ROW EXECUTE FUNCTION quorvel.push_deliver_to_guests();
