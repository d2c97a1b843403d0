-- Limits: (failures within the window before a lock, window, lock length).
CREATE OR REPLACE FUNCTION quorvel.maintenance_bypass_limit(p_scope text, OUT max_failures integer,
                                                            OUT window_length interval, OUT lock_length interval)
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_scope WHEN 'global' THEN 30 ELSE 5 END,
         interval '15 minutes',
         interval '15 minutes'
$$;
