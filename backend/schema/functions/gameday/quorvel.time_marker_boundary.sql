-- A time setup replaces only the markers of the phase boundaries it moves or clears: a boundary
-- that keeps its time keeps its marker, so correcting the running clock leaves the match's past
-- as it was recorded. A listed marker may only be a time marker of this game: an id that names
-- an ordinary entry, or an entry of another game, is refused, never rewritten.
CREATE OR REPLACE FUNCTION quorvel.time_marker_boundary(p_event_code text) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN p_event_code IN ('kickoff_first_half', 'kickoff') THEN 'kickoff_at'
    WHEN p_event_code IN ('halftime', 'first_half_end') THEN 'first_half_end_at'
    WHEN p_event_code IN ('kickoff_second_half', 'second_half_start') THEN 'second_half_start_at'
    WHEN p_event_code = 'fulltime' THEN 'full_time_at'
  END
$$;
