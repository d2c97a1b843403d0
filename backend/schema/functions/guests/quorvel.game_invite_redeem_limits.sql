-- (failures an account may make, failures from one address, how long they count).
CREATE OR REPLACE FUNCTION quorvel.game_invite_redeem_limits(OUT max_failures integer, OUT max_address_failures integer,
                                                             OUT window_length interval)
LANGUAGE sql IMMUTABLE AS $$
  SELECT 10, 30, interval '15 minutes'
$$;
