-- The game-time keys are those of the match day's own time setup: the older queued phase steps
-- (setPreparation and its kin) now hold the keys of the games row they write.
CREATE OR REPLACE FUNCTION quorvel.gameday_time_control_keys() RETURNS text[]
LANGUAGE sql STABLE AS $$ SELECT quorvel.action_role_keys('setGameTimeSetup') $$;
