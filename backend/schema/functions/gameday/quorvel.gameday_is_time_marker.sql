-- Whether a phase entry marks the match time (kick-offs and phase ends).
CREATE OR REPLACE FUNCTION quorvel.gameday_is_time_marker(p_event_code text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT coalesce(p_event_code LIKE '%kickoff%' OR p_event_code IN ('halftime', 'regular_time_end',
                  'extra_time_halftime', 'extra_time_end', 'fulltime'), false)
$$;
