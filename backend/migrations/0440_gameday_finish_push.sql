-- A concluded game day announces itself to the club: the push "gameday_finish" names one of the
-- club's games, and its actor is the signed-in member, whatever member the body names.

ALTER TABLE quorvel.push_notifications DROP CONSTRAINT push_notifications_kind_check;
ALTER TABLE quorvel.push_notifications ADD CONSTRAINT push_notifications_kind_check
  CHECK (kind IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'gameday_finish', 'member_event'));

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
  IF v_type NOT IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'gameday_finish', 'member_event')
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
    IF v_type IN ('gameday_goal', 'gameday_checkin', 'gameday_finish') OR quorvel.account_text(p_body, 'gameId') IS NOT NULL THEN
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
