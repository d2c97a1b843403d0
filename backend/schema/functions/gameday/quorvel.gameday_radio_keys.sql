CREATE OR REPLACE FUNCTION quorvel.gameday_radio_keys() RETURNS text[]
LANGUAGE sql STABLE AS $$ SELECT quorvel.action_role_keys('assignGameUnits') $$;
