-- The push tokens of a device's live activities, registered by the server function
-- "live-activity-register". A token belongs to the user who registered it: only that user reads,
-- replaces or removes it, and the game it follows must be a live one the user may read (the games'
-- own read rules decide inside the check).
CREATE TABLE public.live_activity_tokens (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL DEFAULT auth.uid() REFERENCES auth.users (id) ON DELETE CASCADE,
  activity_id text NOT NULL CHECK (length(activity_id) BETWEEN 1 AND 200),
  installation_id text NOT NULL CHECK (length(installation_id) BETWEEN 1 AND 100),
  game_id uuid REFERENCES public.games (id) ON DELETE CASCADE,
  push_token text CHECK (length(push_token) <= 4096),
  environment text NOT NULL DEFAULT 'production' CHECK (environment IN ('production', 'development')),
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (user_id, activity_id)
);

ALTER TABLE public.live_activity_tokens ENABLE ROW LEVEL SECURITY;

REVOKE ALL ON public.live_activity_tokens FROM anon;
