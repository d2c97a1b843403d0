-- The match-day procedures' key helpers answer from the rulebook.
CREATE OR REPLACE FUNCTION quorvel.gameday_time_control_keys() RETURNS text[]
LANGUAGE sql STABLE AS $$ SELECT quorvel.action_role_keys('setPreparation') $$;
