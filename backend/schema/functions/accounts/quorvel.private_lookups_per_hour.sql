-- Finding a private account to invite answers the confirmation's needs only (id, number, names)
-- and only a limited number of times per signed-in account and hour, so the staff of a game cannot
-- walk the private accounts' numbers. Every look-up counts, found or not.
CREATE OR REPLACE FUNCTION quorvel.private_lookups_per_hour() RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT 30
$$;
