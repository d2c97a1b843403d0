CREATE OR REPLACE FUNCTION quorvel.gameday_known_status(p_status text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_status IN ('scheduled', 'preparation', 'first_half', 'halftime', 'second_half', 'regular_time_ended',
                      'extra_time_first_half', 'extra_time_halftime', 'extra_time_second_half', 'extra_time_ended',
                      'penalty_shootout', 'fulltime', 'gameday_finish')
$$;
