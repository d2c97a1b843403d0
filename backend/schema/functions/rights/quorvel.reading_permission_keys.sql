-- The older reading keys are translated into the newer keys that also write ("can_see_game_data"
-- into "game_manage_data", "can_read_protocol" and "can_export_protocol_pdf" into
-- "game_manage_protocol"), which the screens use to decide what to show. The write rules of the
-- games row and of the protocol ask the member's rights without those translations, so a role that
-- may only read or export writes nothing through them.
CREATE OR REPLACE FUNCTION quorvel.reading_permission_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['can_see_games_in_menu', 'can_see_game_data', 'can_read_protocol', 'can_export_protocol_pdf',
               'can_read_todo']
$$;
