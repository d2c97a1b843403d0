-- The sender of a new message is the caller's member of the game's club or, for a guest holding
-- the chat key, its own guest member row.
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
  WHERE g.id = NEW.game_id AND g.sync_deleted_at IS NULL AND m.id = quorvel.current_member_id(g.organization_id);
  IF NOT FOUND THEN
    SELECT m.* INTO v_member FROM public.members m
    WHERE m.id = quorvel.guest_member_with_any(NEW.game_id, ARRAY['chat']) AND m.sync_deleted_at IS NULL;
  END IF;
  IF v_member.id IS NULL THEN
    RAISE EXCEPTION 'Only members of the organisation can write in this chat' USING ERRCODE = '42501';
  END IF;
  NEW.member_id := v_member.id;
  NEW.member_name := btrim(v_member.first_name || ' ' || v_member.last_name);
  RETURN NEW;
END
$$;

DROP TRIGGER IF EXISTS chat_message_sender ON public.game_chat_messages;
CREATE TRIGGER chat_message_sender BEFORE INSERT OR UPDATE ON public.game_chat_messages
  FOR EACH ROW EXECUTE FUNCTION quorvel.chat_message_sender();
