-- (free failures, first delay, longest delay, how long failures count).
CREATE OR REPLACE FUNCTION quorvel.maintenance_bypass_backoff(OUT free_failures integer, OUT base_delay interval,
                                                              OUT max_delay interval, OUT memory interval)
LANGUAGE sql IMMUTABLE AS $$
  SELECT 5, interval '2 seconds', interval '15 minutes', interval '1 day'
$$;
