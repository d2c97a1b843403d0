-- The read a recipient of a match-day push needs.
CREATE OR REPLACE FUNCTION quorvel.push_kind_read(p_kind text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_kind
    WHEN 'gameday_goal' THEN 'read:games'
    WHEN 'org_notification' THEN 'read:games'
    WHEN 'gameday_finish' THEN 'read:games'
    WHEN 'gameday_checkin' THEN 'read:checkins'
    WHEN 'gameday_protocol_entry' THEN 'read:protocol'
    WHEN 'gameday_chat' THEN 'read:chat' END
$$;
