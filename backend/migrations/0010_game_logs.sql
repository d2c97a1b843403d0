-- Game protocol: the entries of a match day (game_logs), their archive procedures, the dashboard
-- dismissals of games, and the cup-phase transition. Who may write is decided from the session.

CREATE TABLE public.game_logs (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  unit_id uuid REFERENCES public.units (id) ON DELETE SET NULL,
  member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  event_type text NOT NULL DEFAULT 'game_event',
  message text NOT NULL DEFAULT '',
  created_at timestamptz NOT NULL DEFAULT now(),
  occurred_at timestamptz NOT NULL DEFAULT now(),
  game_time_seconds integer,
  game_time_source text NOT NULL DEFAULT 'automatic',
  audio_path text,
  is_time_marker boolean NOT NULL DEFAULT false,
  event_code text,
  team_side text,
  score_home integer,
  score_guest integer,
  penalty_score_home integer,
  penalty_score_guest integer,
  -- Archived entries keep their row (they can be restored) and leave the lists.
  deleted_at timestamptz
);

SELECT quorvel.attach_sync_columns('public.game_logs');

CREATE INDEX game_logs_game_idx ON public.game_logs (game_id, occurred_at);

ALTER TABLE public.game_logs ENABLE ROW LEVEL SECURITY;

-- ---------------------------------------------------------------------------------------------
-- Dashboard dismissals: one row per organisation, user identifier and game.
CREATE TABLE public.dashboard_dismissed_games (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  user_identifier text NOT NULL,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  dismissed_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (organization_id, user_identifier, game_id)
);

SELECT quorvel.attach_sync_columns('public.dashboard_dismissed_games');

ALTER TABLE public.dashboard_dismissed_games ENABLE ROW LEVEL SECURITY;

ALTER PUBLICATION supabase_realtime ADD TABLE public.game_logs;

ALTER TABLE public.game_logs REPLICA IDENTITY FULL;
