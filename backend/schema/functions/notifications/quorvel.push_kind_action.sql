-- The rulebook's action of a push kind; NULL for a kind no guest sends or hears.
CREATE OR REPLACE FUNCTION quorvel.push_kind_action(p_kind text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_kind
    WHEN 'gameday_goal' THEN 'push:gameday_goal'
    WHEN 'org_notification' THEN 'push:gameday_state'
    WHEN 'gameday_finish' THEN 'push:gameday_finish'
    WHEN 'gameday_checkin' THEN 'push:gameday_checkin'
    WHEN 'gameday_protocol_entry' THEN 'push:gameday_protocol_entry'
    WHEN 'gameday_chat' THEN 'push:gameday_chat' END
$$;
