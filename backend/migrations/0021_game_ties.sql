-- Two-leg cup ties: one row naming both games, created together with the two games in one
-- transaction, once per client request id.
CREATE TABLE public.game_ties (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  season_id uuid NOT NULL REFERENCES public.game_seasons (id) ON DELETE CASCADE,
  competition_id uuid NOT NULL REFERENCES public.competitions (id) ON DELETE CASCADE,
  first_leg_id uuid REFERENCES public.games (id) ON DELETE SET NULL,
  second_leg_id uuid REFERENCES public.games (id) ON DELETE SET NULL,
  tie_break_mode text NOT NULL DEFAULT 'extra_time_then_penalties'
    CHECK (tie_break_mode IN ('extra_time_then_penalties', 'direct_penalties')),
  away_goals_rule boolean NOT NULL DEFAULT false,
  client_request_id text UNIQUE,
  created_at timestamptz NOT NULL DEFAULT now()
);

SELECT quorvel.attach_sync_columns('public.game_ties');

CREATE INDEX game_ties_organization_idx ON public.game_ties (organization_id);

ALTER TABLE public.game_ties ENABLE ROW LEVEL SECURITY;

ALTER PUBLICATION supabase_realtime ADD TABLE public.game_ties;
