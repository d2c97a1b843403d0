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
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_chat_messages
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

CREATE TABLE public.game_chat_read_status (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  message_id uuid NOT NULL REFERENCES public.game_chat_messages (id) ON DELETE CASCADE,
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  read_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (message_id, member_id)
);
SELECT quorvel.attach_sync_columns('public.game_chat_read_status');
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_chat_read_status
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

-- A message is stored under the sender's own member and name, whatever the body says; the
-- service role keeps what it names.
CREATE OR REPLACE FUNCTION quorvel.chat_message_sender() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member public.members;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN NEW;
  END IF;
  IF TG_OP = 'UPDATE' THEN
    NEW.member_id := OLD.member_id;
    NEW.member_name := OLD.member_name;
    NEW.game_id := OLD.game_id;
    NEW.created_at := OLD.created_at;
    RETURN NEW;
  END IF;
  SELECT m.* INTO v_member FROM public.members m JOIN public.games g ON g.organization_id = m.organization_id
  WHERE g.id = NEW.game_id AND m.id = quorvel.current_member_id(g.organization_id);
  IF NOT FOUND THEN
    RAISE EXCEPTION 'Only members of the organisation can write in this chat' USING ERRCODE = '42501';
  END IF;
  NEW.member_id := v_member.id;
  NEW.member_name := btrim(v_member.first_name || ' ' || v_member.last_name);
  RETURN NEW;
END
$$;
CREATE TRIGGER chat_message_sender BEFORE INSERT OR UPDATE ON public.game_chat_messages
  FOR EACH ROW EXECUTE FUNCTION quorvel.chat_message_sender();

CREATE OR REPLACE FUNCTION quorvel.chat_message_game(p_message_id uuid) RETURNS uuid
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT game_id FROM public.game_chat_messages WHERE id = p_message_id
$$;

-- Whether the caller wrote the message (its member is the caller's member in the organisation).
CREATE OR REPLACE FUNCTION quorvel.is_own_chat_member(p_game_id uuid, p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT p_member_id IS NOT NULL AND EXISTS (
    SELECT 1 FROM public.games g WHERE g.id = p_game_id AND quorvel.current_member_id(g.organization_id) = p_member_id)
$$;

-- Who may remove a message: its sender and the members who manage the game day.
CREATE OR REPLACE FUNCTION quorvel.can_remove_chat_message(p_game_id uuid, p_member_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.is_own_chat_member(p_game_id, p_member_id)
      OR quorvel.gameday_has_any_permission(p_game_id, ARRAY['game_manage_data', 'gameday_settings'])
$$;

GRANT EXECUTE ON FUNCTION quorvel.chat_message_game(uuid), quorvel.is_own_chat_member(uuid, uuid),
  quorvel.can_remove_chat_message(uuid, uuid) TO anon, authenticated, service_role;

ALTER TABLE public.game_chat_messages ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.game_chat_read_status ENABLE ROW LEVEL SECURITY;

CREATE POLICY game_chat_messages_read ON public.game_chat_messages FOR SELECT USING (quorvel.can_read_game(game_id));
CREATE POLICY game_chat_messages_insert ON public.game_chat_messages FOR INSERT
  WITH CHECK (quorvel.has_game_permission(game_id, 'gameday_chat'));
CREATE POLICY game_chat_messages_update ON public.game_chat_messages FOR UPDATE
  USING (quorvel.is_own_chat_member(game_id, member_id))
  WITH CHECK (quorvel.is_own_chat_member(game_id, member_id));
CREATE POLICY game_chat_messages_delete ON public.game_chat_messages FOR DELETE
  USING (quorvel.can_remove_chat_message(game_id, member_id));

CREATE POLICY game_chat_read_status_read ON public.game_chat_read_status FOR SELECT
  USING (quorvel.can_read_game(quorvel.chat_message_game(message_id)));
-- A member marks only for itself.
CREATE POLICY game_chat_read_status_insert ON public.game_chat_read_status FOR INSERT
  WITH CHECK (quorvel.is_own_chat_member(quorvel.chat_message_game(message_id), member_id));
CREATE POLICY game_chat_read_status_update ON public.game_chat_read_status FOR UPDATE
  USING (quorvel.is_own_chat_member(quorvel.chat_message_game(message_id), member_id))
  WITH CHECK (quorvel.is_own_chat_member(quorvel.chat_message_game(message_id), member_id));
CREATE POLICY game_chat_read_status_delete ON public.game_chat_read_status FOR DELETE
  USING (quorvel.is_own_chat_member(quorvel.chat_message_game(message_id), member_id)
         OR EXISTS (SELECT 1 FROM public.game_chat_messages c
                    WHERE c.id = message_id AND quorvel.can_remove_chat_message(c.game_id, c.member_id)));

ALTER PUBLICATION supabase_realtime ADD TABLE public.game_chat_messages, public.game_chat_read_status;
ALTER TABLE public.game_chat_messages REPLICA IDENTITY FULL;
