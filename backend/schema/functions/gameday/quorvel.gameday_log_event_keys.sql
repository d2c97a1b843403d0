CREATE OR REPLACE FUNCTION quorvel.gameday_log_event_keys() RETURNS text[]
LANGUAGE sql STABLE AS $$ SELECT quorvel.action_role_keys('applyGoalMutation') $$;
