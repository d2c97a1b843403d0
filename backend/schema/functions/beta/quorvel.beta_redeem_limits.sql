CREATE OR REPLACE FUNCTION quorvel.beta_redeem_limits(OUT max_failures integer, OUT window_length interval)
LANGUAGE sql IMMUTABLE AS $$
  SELECT 5, interval '15 minutes'
$$;
