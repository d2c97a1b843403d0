-- A task newly given to a member (created with an assignee, or handed to another one) is pushed
-- to that member, whoever wrote it and by whichever road; a task already done, taken away or
-- deleted tells nobody. Delivery and the member's switch are the inbox's.
CREATE OR REPLACE FUNCTION quorvel.push_todo_assignment() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_game public.games;
  v_body jsonb;
BEGIN
  IF NEW.assigned_member_id IS NULL OR NEW.done OR NEW.sync_deleted_at IS NOT NULL
     OR (TG_OP = 'UPDATE' AND NEW.assigned_member_id IS NOT DISTINCT FROM OLD.assigned_member_id) THEN
    RETURN NULL;
  END IF;
  SELECT * INTO v_game FROM public.games WHERE id = NEW.game_id AND sync_deleted_at IS NULL;
  IF v_game.id IS NULL THEN
    RETURN NULL;
  END IF;
  v_body := jsonb_build_object('type', 'gameday_todo_assignment', 'organizationId', v_game.organization_id,
                               'gameId', v_game.id, 'gameName', v_game.home_team || ' vs ' || v_game.guest_team,
                               'taskText', left(btrim(NEW.text), 200), 'assignedMemberId', NEW.assigned_member_id);
  INSERT INTO quorvel.push_notifications (kind, organization_id, game_id, actor_member_id, event_id, title, body, texts)
  VALUES ('gameday_todo_assignment', v_game.organization_id, v_game.id,
          quorvel.current_member_id(v_game.organization_id), NEW.id::text, NULL, v_body,
          quorvel.push_catalogue_texts('gameday_todo_assignment', '',
                                       jsonb_build_object('game', v_body ->> 'gameName', 'task', v_body ->> 'taskText')));
  RETURN NULL;
END
$$;

REVOKE ALL ON FUNCTION quorvel.push_todo_assignment() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS game_todos_push_assignment ON public.game_todos;
CREATE TRIGGER game_todos_push_assignment AFTER INSERT OR UPDATE OF assigned_member_id ON public.game_todos
  FOR EACH ROW EXECUTE FUNCTION quorvel.push_todo_assignment();
