-- The match-day chat of a game and the members' read marks.
CREATE TABLE public.game_chat_messages (
  id uuid PRIMARY KEY,
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  member_name text NOT NULL DEFAULT '',
  message text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);

SELECT quorvel.attach_sync_columns('public.game_chat_messages');

CREATE INDEX game_chat_messages_game_idx ON public.game_chat_messages (game_id, created_at);

CREATE TABLE public.game_chat_read_status (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  message_id uuid NOT NULL REFERENCES public.game_chat_messages (id) ON DELETE CASCADE,
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  read_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (message_id, member_id)
);

SELECT quorvel.attach_sync_columns('public.game_chat_read_status');

ALTER TABLE public.game_chat_messages ENABLE ROW LEVEL SECURITY;

ALTER TABLE public.game_chat_read_status ENABLE ROW LEVEL SECURITY;

ALTER PUBLICATION supabase_realtime ADD TABLE public.game_chat_messages, public.game_chat_read_status;

ALTER TABLE public.game_chat_messages REPLICA IDENTITY FULL;
