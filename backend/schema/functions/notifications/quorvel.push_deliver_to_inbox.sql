-- Delivery of one accepted push: an inbox row for every recipient but the actor. Match-day pushes
-- go to the club's members whose game scope covers the game (the protocol and the chat only to
-- those who may read them), member events to the member administrators, beta notices to the
-- club, an invitation to the invited member, a task to its assignee. A recipient with every
-- notification switched off, or with the push's own switch off, gets no row.
CREATE OR REPLACE FUNCTION quorvel.push_deliver_to_inbox() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_event text := quorvel.push_event_of(NEW.kind, NEW.body);
  v_column text := quorvel.push_preference_column(NEW.kind, CASE WHEN NEW.kind = 'member_event' THEN v_event ELSE '' END);
  v_texts jsonb := NEW.texts;
  v_invited uuid := CASE NEW.kind WHEN 'game_invitation' THEN storage.try_uuid(NEW.body ->> 'invitedMemberId')
                                  WHEN 'gameday_todo_assignment' THEN storage.try_uuid(NEW.body ->> 'assignedMemberId') END;
  v_fields jsonb := quorvel.notification_fields(NEW.kind, v_event, jsonb_strip_nulls(jsonb_build_object(
    'gameId', NEW.game_id, 'invitationId', NEW.body ->> 'invitationId')));
  v_data jsonb;
BEGIN
  IF v_texts IS NULL THEN
    v_texts := quorvel.push_catalogue_texts(NEW.kind, CASE WHEN NEW.kind = 'member_event' THEN v_event ELSE '' END,
      jsonb_build_object('name', coalesce(NEW.body ->> 'memberName', ''), 'title', coalesce(NEW.body ->> 'title', ''),
                         'game', coalesce(NEW.body ->> 'gameName', '')));
  END IF;
  IF v_texts IS NULL THEN
    RETURN NULL;
  END IF;
  v_data := jsonb_strip_nulls(jsonb_build_object(
    'type', v_fields ->> 'type', 'event', nullif(v_event, ''), 'text_params', quorvel.notification_text_params(NEW.body),
    'game_id', NEW.game_id, 'event_id', NEW.event_id, 'actor_member_id', NEW.actor_member_id,
    'sender_member_id', NEW.body ->> 'senderMemberId', 'invitation_id', NEW.body ->> 'invitationId'));
  INSERT INTO public.member_notifications (organization_id, member_id, kind, notification_type, title, body, data,
                                           game_id, target_route, target_params)
  SELECT m.organization_id, m.id, NEW.kind, v_fields ->> 'type', coalesce(v_texts -> 'de' ->> 'title', ''),
         coalesce(v_texts -> 'de' ->> 'body', ''), v_data, NEW.game_id, v_fields ->> 'route', v_fields -> 'params'
  FROM public.members m
  WHERE m.sync_deleted_at IS NULL
    -- A task given by no member (a guest, the server) still reaches its assignee.
    AND CASE WHEN NEW.kind = 'gameday_todo_assignment' THEN m.id IS DISTINCT FROM NEW.actor_member_id
             ELSE m.id <> NEW.actor_member_id END
    AND CASE
      WHEN NEW.kind = 'game_invitation' THEN m.id = v_invited
      WHEN NEW.kind = 'gameday_todo_assignment' THEN m.id = v_invited AND m.organization_id = NEW.organization_id
      WHEN m.organization_id <> NEW.organization_id THEN false
      WHEN NEW.kind = 'member_event' THEN quorvel.member_has_permission(m.id, 'settings_manage_members')
      WHEN NEW.kind = 'beta_event' THEN true
      WHEN NEW.game_id IS NULL OR NOT quorvel.member_scope_covers_game(m.id, NEW.game_id) THEN false
      WHEN NEW.kind = 'gameday_protocol_entry' THEN quorvel.member_has_any_permission(
        m.id, ARRAY['gameday_protocol_view', 'gameday_protocol_edit', 'game_manage_protocol'])
      WHEN NEW.kind = 'gameday_chat' THEN quorvel.member_has_permission(m.id, 'gameday_chat')
      ELSE true END
    AND NOT EXISTS (
      SELECT 1 FROM public.notification_preferences p
      WHERE p.member_id = m.id AND p.sync_deleted_at IS NULL
        AND (p.all_notifications_disabled
             OR (v_column IS NOT NULL AND (to_jsonb(p) ->> v_column) = 'false')));
  RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.push_deliver_to_inbox() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS push_notifications_deliver ON quorvel.push_notifications;
CREATE TRIGGER push_notifications_deliver AFTER INSERT ON quorvel.push_notifications
  FOR EACH ROW EXECUTE FUNCTION quorvel.push_deliver_to_inbox();
