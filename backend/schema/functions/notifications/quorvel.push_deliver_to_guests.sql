-- Delivery of a match-day push to the game's live guests (the club's members have theirs): an inbox
-- row for each guest but the sender whose keys in the game grant the push's read, unless its
-- switches keep the push off.
CREATE OR REPLACE FUNCTION quorvel.push_deliver_to_guests() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_read text := quorvel.push_kind_read(NEW.kind);
  v_keys text[];
  v_column text := quorvel.push_preference_column(NEW.kind, '');
  v_event text := quorvel.push_event_of(NEW.kind, NEW.body);
  v_fields jsonb := quorvel.notification_fields(NEW.kind, v_event, jsonb_strip_nulls(jsonb_build_object(
    'gameId', NEW.game_id)));
  v_data jsonb;
BEGIN
  IF v_read IS NULL OR NEW.game_id IS NULL OR NEW.texts IS NULL THEN
    RETURN NULL;
  END IF;
  v_keys := quorvel.action_guest_keys(v_read);
  v_data := jsonb_strip_nulls(jsonb_build_object(
    'type', v_fields ->> 'type', 'event', nullif(v_event, ''), 'text_params', quorvel.notification_text_params(NEW.body),
    'game_id', NEW.game_id, 'event_id', NEW.event_id, 'actor_member_id', NEW.actor_member_id,
    'sender_member_id', NEW.body ->> 'senderMemberId'));
  INSERT INTO public.member_notifications (organization_id, member_id, kind, notification_type, title, body, data,
                                           game_id, target_route, target_params)
  SELECT m.organization_id, m.id, NEW.kind, v_fields ->> 'type', coalesce(NEW.texts -> 'de' ->> 'title', ''),
         coalesce(NEW.texts -> 'de' ->> 'body', ''), v_data, NEW.game_id, v_fields ->> 'route', v_fields -> 'params'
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

REVOKE ALL ON FUNCTION quorvel.push_deliver_to_guests() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS push_notifications_deliver_to_guests ON quorvel.push_notifications;
CREATE TRIGGER push_notifications_deliver_to_guests AFTER INSERT ON quorvel.push_notifications
  FOR EACH ROW EXECUTE FUNCTION quorvel.push_deliver_to_guests();
