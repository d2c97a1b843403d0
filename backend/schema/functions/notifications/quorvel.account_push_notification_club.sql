-- ---------------------------------------------------------------------------------------------
-- Member event notifications: {type: "member_event", organizationId, organizationName, eventType,
-- memberName, triggeredByMemberId}. Only for a club of the caller; the triggering member is the
-- caller's own member there, whatever the body names.
CREATE OR REPLACE FUNCTION quorvel.account_push_notification_club(p_body jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'quorvel', 'public', 'pg_temp'
AS $$
DECLARE
  v_type text := coalesce(quorvel.account_text(p_body, 'type'), '');
  v_org_text text := btrim(coalesce(quorvel.account_text(p_body, 'organizationId'), ''));
  v_org organizations;
  v_member uuid;
  v_game games;
  v_game_text text;
  v_event text := coalesce(quorvel.account_text(p_body, 'eventType'), '');
  v_name text := btrim(coalesce(quorvel.account_text(p_body, 'memberName'), ''));
  v_data jsonb := CASE WHEN jsonb_typeof(p_body -> 'data') = 'object' THEN p_body -> 'data' ELSE '{}'::jsonb END;
  v_keys text[];
  v_kept jsonb;
  v_values jsonb;
  v_texts jsonb;
  v_title text;
  v_event_id text := quorvel.push_short_text(p_body, 'eventId', 100);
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
    IF NOT coalesce(quorvel.may('push:member_added', v_org.id, NULL), false) THEN
      RETURN quorvel.account_error(403, 'MISSING_PERMISSION');
    END IF;
    IF char_length(v_name) > 200 OR v_name ~ '[[:cntrl:]]' THEN
      RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
    END IF;
    PERFORM quorvel.account_send('push', 'organization:' || v_org.id::text, 'member_event:' || v_event,
                                 'Neues Mitglied in ' || v_org.name || ': ' || v_name || ' (von ' || v_member::text || ')');
    INSERT INTO push_notifications (kind, organization_id, game_id, actor_member_id, event_id, title, body)
    VALUES (v_type, v_org.id, NULL, v_member, v_event_id, 'member_event:' || v_event,
            p_body - 'actorMemberId' - 'triggeredByMemberId');
    RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
  END IF;

  -- Every match-day push names one of this club's games: a game state in its data.
  v_game_text := CASE WHEN v_type = 'org_notification' THEN quorvel.account_text(v_data, 'game_id')
                      ELSE quorvel.account_text(p_body, 'gameId') END;
  SELECT * INTO v_game FROM games
  WHERE id = storage.try_uuid(v_game_text) AND organization_id = v_org.id AND sync_deleted_at IS NULL;
  IF v_game.id IS NULL THEN
    RETURN quorvel.account_error(400, 'Unknown game');
  END IF;

  v_keys := CASE v_type
    WHEN 'gameday_goal' THEN quorvel.gameday_log_event_keys()
    WHEN 'org_notification' THEN quorvel.gameday_time_control_keys()
    WHEN 'gameday_finish' THEN quorvel.gameday_time_control_keys() || ARRAY['game_manage_data']
    WHEN 'gameday_checkin' THEN ARRAY['gameday_stadium_editor'] END;
  IF NOT coalesce(quorvel.may('push:' || CASE v_type WHEN 'org_notification' THEN 'gameday_state' ELSE v_type END,
                        NULL, v_game.id), false) THEN
    RETURN quorvel.account_error(403, 'MISSING_PERMISSION');
  END IF;

  v_kept := jsonb_build_object('type', v_type, 'organizationId', v_org.id, 'gameId', v_game.id,
                               'gameName', v_game.home_team || ' vs ' || v_game.guest_team);
  IF v_event_id IS NOT NULL THEN
    v_kept := v_kept || jsonb_build_object('eventId', v_event_id);
  END IF;
  IF v_type = 'gameday_goal' THEN
    IF quorvel.push_count(p_body, 'homeScore') IS NULL OR quorvel.push_count(p_body, 'guestScore') IS NULL
       OR coalesce(quorvel.account_text(p_body, 'team'), '') NOT IN ('Home', 'Guest') THEN
      RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
    END IF;
    v_kept := v_kept || jsonb_build_object('team', p_body ->> 'team',
                                           'homeScore', quorvel.push_count(p_body, 'homeScore'),
                                           'guestScore', quorvel.push_count(p_body, 'guestScore'));
    v_event := '';
  ELSIF v_type = 'org_notification' THEN
    v_event := coalesce(quorvel.account_text(v_data, 'event_type'), '');
    v_kept := v_kept || jsonb_build_object('data', jsonb_strip_nulls(jsonb_build_object(
      'event_type', v_event, 'event_id', quorvel.push_short_text(v_data, 'event_id', 100),
      'event_source', quorvel.push_short_text(v_data, 'event_source', 40), 'game_id', v_game.id,
      'member_id', quorvel.push_short_text(v_data, 'member_id', 100))));
  ELSIF v_type = 'gameday_checkin' THEN
    IF jsonb_typeof(p_body -> 'checkedIn') IS DISTINCT FROM 'boolean'
       OR (p_body ? 'positionName' AND quorvel.push_short_text(p_body, 'positionName', 100) IS NULL
           AND jsonb_typeof(p_body -> 'positionName') <> 'null') THEN
      RETURN quorvel.account_error(400, 'INVALID_PUSH_DATA');
    END IF;
    v_kept := v_kept || jsonb_strip_nulls(jsonb_build_object(
      'checkedIn', (p_body ->> 'checkedIn')::boolean,
      'positionName', quorvel.push_short_text(p_body, 'positionName', 100),
      'positionNumber', quorvel.push_short_text(p_body, 'positionNumber', 20),
      'source', quorvel.push_short_text(p_body, 'source', 40)));
    v_event := CASE WHEN (p_body ->> 'checkedIn')::boolean THEN 'in' ELSE 'out' END;
  ELSE
    v_event := '';
  END IF;

  v_values := jsonb_build_object('game', v_kept ->> 'gameName', 'home', v_kept ->> 'homeScore',
                                 'guest', v_kept ->> 'guestScore', 'team', v_kept ->> 'team',
                                 'position', coalesce(v_kept ->> 'positionName', ''));
  v_texts := quorvel.push_catalogue_texts(v_type, v_event, v_values);
  IF v_texts IS NULL THEN
    RETURN quorvel.account_error(400, 'Unsupported notification');
  END IF;
  v_title := v_texts -> 'de' ->> 'title';
  INSERT INTO push_notifications (kind, organization_id, game_id, actor_member_id, event_id, title, body, texts)
  VALUES (v_type, v_org.id, v_game.id, v_member, v_event_id, v_title, v_kept, v_texts);
  RETURN quorvel.account_answer(200, jsonb_build_object('success', true));
END
$$;

REVOKE ALL ON FUNCTION quorvel.account_push_notification_club(p_body jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.account_push_notification_club(p_body jsonb) TO service_role;
