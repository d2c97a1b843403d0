-- Push requests of the match day (goal, game state, check-in) and of member events. No device
-- receives pushes from the local backend, so every accepted push is recorded here instead; the
-- actor is always the caller's own member of the club, whatever the body names.
CREATE TABLE quorvel.push_notifications (
  id bigserial PRIMARY KEY,
  kind text NOT NULL CHECK (kind IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'member_event')),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  game_id uuid REFERENCES public.games (id) ON DELETE CASCADE,
  actor_member_id uuid NOT NULL,
  event_id text,
  title text,
  body jsonb NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);

REVOKE ALL ON quorvel.push_notifications FROM PUBLIC;

REVOKE ALL ON SEQUENCE quorvel.push_notifications_id_seq FROM PUBLIC;
