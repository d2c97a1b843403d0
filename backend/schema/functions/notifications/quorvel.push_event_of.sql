-- The event that picks a push's kind among those of its push: a member event's, a game state's,
-- a check-in's direction.
CREATE OR REPLACE FUNCTION quorvel.push_event_of(p_kind text, p_body jsonb) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(CASE p_kind
    WHEN 'member_event' THEN p_body ->> 'eventType'
    WHEN 'org_notification' THEN p_body -> 'data' ->> 'event_type'
    WHEN 'gameday_checkin' THEN CASE WHEN jsonb_typeof(p_body -> 'checkedIn') <> 'boolean' THEN NULL
                                     WHEN (p_body ->> 'checkedIn')::boolean THEN 'in' ELSE 'out' END
  END, '')
$$;
