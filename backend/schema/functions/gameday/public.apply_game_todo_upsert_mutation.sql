-- Creating a task needs a member's task right or the guest keys "todos_create"/"todos_edit",
-- changing one a member's task right or "todos_edit"; the rest is as before.
CREATE OR REPLACE FUNCTION public.apply_game_todo_upsert_mutation(p_mutation_id text, p_game_id uuid, p_text text,
                                                                  p_assigned_member_id uuid, p_is_private boolean,
                                                                  p_done boolean, p_todo_id uuid,
                                                                  p_expected_assignment_revision integer)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_todo public.game_todos;
  v_actor uuid;
  v_org uuid;
  v_assignment_changed boolean;
  v_guest_creates uuid;
  v_guest_edits uuid;
  v_member boolean;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_game_todo_upsert_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  IF p_todo_id IS NULL OR p_game_id IS NULL THEN
    RAISE EXCEPTION 'p_todo_id and p_game_id are required' USING ERRCODE = 'P0001';
  END IF;
  IF p_text IS NULL OR btrim(p_text) = '' THEN
    RAISE EXCEPTION 'A task needs a text' USING ERRCODE = 'P0001';
  END IF;
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id;
  v_member := v_org IS NOT NULL AND quorvel.can_read_game(p_game_id);
  IF NOT v_member THEN
    v_guest_creates := quorvel.guest_member_with_any(p_game_id, ARRAY['todos_create', 'todos_edit']);
    v_guest_edits := quorvel.guest_member_with_any(p_game_id, ARRAY['todos_edit']);
    IF v_org IS NULL OR v_guest_creates IS NULL THEN
      RAISE EXCEPTION 'Permission denied for game %', p_game_id USING ERRCODE = '42501';
    END IF;
  END IF;
  v_actor := CASE WHEN v_member THEN quorvel.gameday_actor(p_game_id, NULL) ELSE v_guest_creates END;
  IF p_assigned_member_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.members WHERE id = p_assigned_member_id AND organization_id = v_org
         AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'The assignee % is not a member of the organisation', p_assigned_member_id
      USING ERRCODE = 'P0001';
  END IF;

  SELECT * INTO v_todo FROM public.game_todos WHERE id = p_todo_id FOR UPDATE;
  IF NOT FOUND THEN
    IF v_member THEN
      PERFORM quorvel.require_may('upsertGameTodo', p_game_id);
    END IF;
    INSERT INTO public.game_todos (id, game_id, text, done, assigned_member_id, created_by_member_id, is_private,
                                   assignment_revision)
    VALUES (p_todo_id, p_game_id, p_text, coalesce(p_done, false), p_assigned_member_id, v_actor,
            coalesce(p_is_private, false), 0)
    RETURNING * INTO v_todo;
  ELSE
    IF v_todo.game_id <> p_game_id THEN
      RAISE EXCEPTION 'The task % belongs to another game', p_todo_id USING ERRCODE = 'P0001';
    END IF;
    IF v_todo.sync_deleted_at IS NOT NULL THEN
      RAISE EXCEPTION 'The task % was deleted', p_todo_id USING ERRCODE = '40001';
    END IF;
    IF (v_member AND NOT quorvel.can_see_game_todo(v_todo.game_id, v_todo.is_private, v_todo.created_by_member_id,
                                                   v_todo.assigned_member_id))
       OR (NOT v_member AND (v_guest_edits IS NULL
                             OR (v_todo.is_private AND v_actor IS DISTINCT FROM v_todo.created_by_member_id
                                 AND v_actor IS DISTINCT FROM v_todo.assigned_member_id))) THEN
      RAISE EXCEPTION 'Permission denied for task %', p_todo_id USING ERRCODE = '42501';
    END IF;
    v_assignment_changed := p_assigned_member_id IS DISTINCT FROM v_todo.assigned_member_id;
    -- Ticking one's own task off needs no task rights; everything else does.
    IF v_member AND NOT (v_actor IS NOT NULL AND v_todo.assigned_member_id = v_actor AND NOT v_assignment_changed
                         AND p_text = v_todo.text AND coalesce(p_is_private, false) = v_todo.is_private) THEN
      PERFORM quorvel.require_may('upsertGameTodo', p_game_id);
    END IF;
    IF v_assignment_changed AND p_expected_assignment_revision IS NOT NULL
       AND p_expected_assignment_revision <> v_todo.assignment_revision THEN
      RAISE EXCEPTION 'The assignment of task % changed (revision % expected, % found)', p_todo_id,
        p_expected_assignment_revision, v_todo.assignment_revision USING ERRCODE = '40001';
    END IF;
    UPDATE public.game_todos
    SET text = p_text, done = coalesce(p_done, false), is_private = coalesce(p_is_private, false),
        assigned_member_id = p_assigned_member_id,
        assignment_revision = assignment_revision + CASE WHEN v_assignment_changed THEN 1 ELSE 0 END
    WHERE id = p_todo_id
    RETURNING * INTO v_todo;
  END IF;
  RETURN quorvel.gameday_finish(p_mutation_id, jsonb_build_object('todo', to_jsonb(v_todo)));
END
$$;

REVOKE ALL ON FUNCTION public.apply_game_todo_upsert_mutation(p_mutation_id text, p_game_id uuid, p_text text, p_assigned_member_id uuid, p_is_private boolean, p_done boolean, p_todo_id uuid, p_expected_assignment_revision integer) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_game_todo_upsert_mutation(p_mutation_id text, p_game_id uuid, p_text text, p_assigned_member_id uuid, p_is_private boolean, p_done boolean, p_todo_id uuid, p_expected_assignment_revision integer) TO PUBLIC, anon, authenticated, service_role;
