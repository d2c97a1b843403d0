-- Rights the game day knows (each also granted by the administrator keys).
CREATE OR REPLACE FUNCTION quorvel.gameday_todo_edit_keys() RETURNS text[]
LANGUAGE sql STABLE AS $$ SELECT quorvel.action_role_keys('upsertGameTodo') $$;
