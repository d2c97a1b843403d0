-- The screens' own actions (who opens a game day, sees the stadium map and the live positions,
-- reads a game's data, gives tasks to others, changes a game's settings and competition, manages
-- games from the home, and which kinds of notification a member may switch) reach the rulebook's
-- tables as every row does: generated from the application's rulebook when the migrations run.

-- A member's game scope reaches its open screens as its roles do: through the realtime feed.
DO $$
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_publication_tables
                 WHERE pubname = 'supabase_realtime' AND schemaname = 'public'
                   AND tablename = 'member_role_game_scopes') THEN
    ALTER PUBLICATION supabase_realtime ADD TABLE public.member_role_game_scopes;
  END IF;
END
$$;
