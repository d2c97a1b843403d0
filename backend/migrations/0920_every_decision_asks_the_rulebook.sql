UPDATE public.member_live_locations SET latitude = 0, longitude = 0, norm_x = NULL, norm_y = NULL, accuracy = NULL,
  on_map = false
WHERE sync_deleted_at IS NOT NULL AND (latitude <> 0 OR longitude <> 0 OR norm_x IS NOT NULL OR norm_y IS NOT NULL);

-- A narrowed game scope reaches open screens as a role change does.
ALTER PUBLICATION supabase_realtime ADD TABLE public.member_role_game_scopes;

ALTER TABLE public.member_role_game_scopes REPLICA IDENTITY FULL;

-- Every free text a client writes is bounded, as the radio log's are: names and titles to 200
-- characters, descriptions, notes and messages to 10,000. Checked for new writes; rows stored before
-- stay as they are.
DO $$
DECLARE
  v record;
BEGIN
  FOR v IN SELECT * FROM (VALUES
      ('units', 'name', 200), ('units', 'abbreviation', 200), ('units', 'default_responsible', 200),
      ('units', 'description', 10000),
      ('radio_partner_layouts', 'name', 200),
      ('stadium_locations', 'name', 200), ('stadium_locations', 'short_name', 200),
      ('stadium_locations', 'description', 10000),
      ('competitions', 'name', 200), ('game_seasons', 'season', 200),
      ('games', 'home_team', 200), ('games', 'guest_team', 200), ('games', 'home_abbreviation', 200),
      ('games', 'guest_abbreviation', 200), ('games', 'location', 200), ('games', 'referee', 200),
      ('games', 'assistant1', 200), ('games', 'assistant2', 200), ('games', 'fourth_official', 200),
      ('games', 'notes', 10000), ('games', 'gameday_comment', 10000),
      ('game_logs', 'message', 10000),
      ('game_chat_messages', 'member_name', 200), ('game_chat_messages', 'message', 10000),
      ('members', 'first_name', 200), ('members', 'last_name', 200), ('members', 'description', 10000),
      ('organizations', 'name', 200), ('organizations', 'abbreviation', 200),
      ('organizations', 'responsible_person', 200), ('organizations', 'stadium_name', 200),
      ('devices', 'device_name', 200)) AS t (tab, col, n)
  LOOP
    EXECUTE format('ALTER TABLE public.%I ADD CONSTRAINT %I CHECK (char_length(%I) <= %s) NOT VALID',
                   v.tab, v.tab || '_' || v.col || '_bounded', v.col, v.n);
  END LOOP;
END
$$;
