-- The notification switch a kind of push answers to; none for the beta notices, which only the
-- global switch silences.
CREATE OR REPLACE FUNCTION quorvel.push_preference_column(p_kind text, p_event text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_kind
    WHEN 'gameday_goal' THEN 'gameday_goal'
    WHEN 'gameday_checkin' THEN 'gameday_checkin'
    WHEN 'org_notification' THEN 'gameday_start'
    WHEN 'gameday_finish' THEN 'gameday_start'
    WHEN 'gameday_protocol_entry' THEN 'gameday_protocol_entry'
    WHEN 'gameday_chat' THEN 'gameday_chat_message'
    WHEN 'game_invitation' THEN 'gameday_access_assignment'
    WHEN 'gameday_todo_assignment' THEN 'gameday_todo_assignment'
    WHEN 'member_event' THEN CASE p_event WHEN 'member_added' THEN 'settings_member_added'
                                          WHEN 'member_removed' THEN 'settings_member_removed' END
  END
$$;
