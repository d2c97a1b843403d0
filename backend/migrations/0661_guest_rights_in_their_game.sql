-- A guest works in its one game under the keys of the code it redeemed (or of the direct
-- invitation it accepted): it reads and writes what those keys grant, in that game only, for as
-- long as the access and its code are live. Which keys that are is answered in one place, the
-- view quorvel.guest_game_keys (for the caller: quorvel.my_guest_game_keys()); the rules below are
-- additional permissive ones next to the members' own, so a member's rights stay as they were.

-- The keys a code may grant and a guest may hold: the radio keys are never granted, whatever a
-- stored map says.
CREATE OR REPLACE FUNCTION quorvel.guest_granted_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT array_remove(array_remove(array_remove(quorvel.guest_permission_keys(), 'radio_create'), 'radio_edit'),
                      'radio_manage')
$$;

-- Every live guest access: the access active and not revoked, its code active, live and not
-- expired, the guest's member row and the game live. Leaving switches the access off, revoking
-- also marks it revoked. Views rather than functions, so that a read rule asking them for the
-- caller's member rows stays one the realtime feed decides for all its subscribers at once; they
-- are not part of the REST interface, and every rule filters them by the caller's own members.
CREATE VIEW quorvel.live_guest_accesses WITH (security_barrier) AS
  SELECT a.member_id, a.game_id, c.permissions
  FROM public.game_guest_access a
  JOIN public.members m ON m.id = a.member_id AND m.sync_deleted_at IS NULL
  JOIN public.game_invite_codes c ON c.id = a.invite_code_id AND c.game_id = a.game_id
  JOIN public.games g ON g.id = a.game_id AND g.sync_deleted_at IS NULL
  WHERE a.is_active AND a.revoked_at IS NULL AND a.sync_deleted_at IS NULL
    AND c.is_active AND c.sync_deleted_at IS NULL AND (c.expires_at IS NULL OR c.expires_at > now());

-- Which keys each guest holds in its game: the one answer every guest rule below asks.
CREATE VIEW quorvel.guest_game_keys WITH (security_barrier) AS
  SELECT a.member_id, a.game_id, e.key
  FROM quorvel.live_guest_accesses a
  CROSS JOIN LATERAL jsonb_each(a.permissions) e
  WHERE e.value = 'true'::jsonb AND e.key = ANY (quorvel.guest_granted_keys());

-- Every read rule asks the views, an anonymous read too.
GRANT EXECUTE ON FUNCTION quorvel.guest_permission_keys() TO anon;
REVOKE ALL ON quorvel.live_guest_accesses, quorvel.guest_game_keys FROM PUBLIC;
GRANT SELECT ON quorvel.live_guest_accesses, quorvel.guest_game_keys TO anon, authenticated, service_role;

-- The caller's keys by game, and through which of its member rows.
CREATE OR REPLACE FUNCTION quorvel.my_guest_game_keys() RETURNS TABLE (game_id uuid, member_id uuid, key text)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY
    SELECT k.game_id, k.member_id, k.key FROM quorvel.guest_game_keys k
    WHERE k.member_id IN (SELECT m.id FROM public.members m
                          WHERE m.auth_user_id = auth.uid() AND auth.uid() IS NOT NULL AND m.sync_deleted_at IS NULL);
END
$$;

-- The games in which the caller holds any of the keys as a guest, as a set for the write rules.
CREATE OR REPLACE FUNCTION quorvel.my_guest_game_ids_with_any(p_keys text[]) RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY SELECT DISTINCT k.game_id FROM quorvel.my_guest_game_keys() k WHERE k.key = ANY (p_keys);
END
$$;

-- The caller's guest member row in one game when it holds any of the keys there, else null.
CREATE OR REPLACE FUNCTION quorvel.guest_member_with_any(p_game_id uuid, p_keys text[]) RETURNS uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN (SELECT k.member_id FROM quorvel.my_guest_game_keys() k
          WHERE k.game_id = p_game_id AND k.key = ANY (p_keys) LIMIT 1);
END
$$;

REVOKE EXECUTE ON FUNCTION quorvel.my_guest_game_keys(), quorvel.my_guest_game_ids_with_any(text[]),
  quorvel.guest_member_with_any(uuid, text[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.guest_granted_keys(), quorvel.my_guest_game_keys(),
  quorvel.my_guest_game_ids_with_any(text[]), quorvel.guest_member_with_any(uuid, text[])
  TO anon, authenticated, service_role;

-- The map the app reads is the same answer: every known key, true exactly where the rules grant.
CREATE OR REPLACE FUNCTION public.get_game_guest_permissions(p_member_id uuid, p_game_id uuid) RETURNS jsonb
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT (SELECT jsonb_object_agg(k.key, EXISTS (SELECT 1 FROM quorvel.my_guest_game_keys() h
                                                 WHERE h.game_id = p_game_id AND h.member_id = p_member_id
                                                   AND h.key = k.key))
          FROM unnest(quorvel.guest_permission_keys()) AS k(key))
  WHERE EXISTS (SELECT 1 FROM quorvel.live_guest_accesses a
                WHERE a.game_id = p_game_id AND a.member_id = p_member_id
                  AND a.member_id IN (SELECT quorvel.my_member_ids()))
$$;

-- ---------------------------------------------------------------------------------------------
-- The protocol: entries, their photos and their recordings.
CREATE POLICY game_logs_guest_read ON public.game_logs FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['protocol_view', 'protocol_edit'])));
-- A guest adds entries as itself and changes only its own.
CREATE POLICY game_logs_guest_insert ON public.game_logs FOR INSERT
  WITH CHECK (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit']))
              AND member_id IS NOT NULL AND member_id = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']));
CREATE POLICY game_logs_guest_update ON public.game_logs FOR UPDATE
  USING (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit']))
         AND member_id = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']))
  WITH CHECK (member_id IS NOT NULL AND member_id = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']));

CREATE POLICY game_files_guest_read ON public.game_files FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['protocol_view', 'protocol_edit'])));
-- A guest's photos belong to its own entries.
CREATE OR REPLACE FUNCTION quorvel.is_own_guest_entry(p_game_id uuid, p_log_id uuid) RETURNS boolean
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN EXISTS (SELECT 1 FROM public.game_logs l
                 WHERE l.id = p_log_id AND l.game_id = p_game_id
                   AND l.member_id = quorvel.guest_member_with_any(p_game_id, ARRAY['protocol_edit']));
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.is_own_guest_entry(uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.is_own_guest_entry(uuid, uuid) TO authenticated, service_role;

CREATE POLICY game_files_guest_insert ON public.game_files FOR INSERT
  WITH CHECK (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit']))
              AND (created_by = auth.uid() OR created_by = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']))
              AND quorvel.is_own_guest_entry(game_id, game_log_id));
CREATE POLICY game_files_guest_update ON public.game_files FOR UPDATE
  USING (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit']))
         AND (created_by = auth.uid() OR created_by = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit'])))
  WITH CHECK ((created_by = auth.uid() OR created_by = quorvel.guest_member_with_any(game_id, ARRAY['protocol_edit']))
              AND quorvel.is_own_guest_entry(game_id, game_log_id));

CREATE POLICY game_log_audio_guest_read ON public.game_log_audio FOR SELECT
  USING (EXISTS (SELECT 1 FROM public.game_logs l
                 WHERE l.id = game_log_audio.game_log_id
                   AND l.game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['protocol_view', 'protocol_edit']))));
CREATE POLICY game_log_audio_guest_insert ON public.game_log_audio FOR INSERT
  WITH CHECK (quorvel.game_of_log(game_log_id) IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])));
CREATE POLICY game_log_audio_guest_update ON public.game_log_audio FOR UPDATE
  USING (quorvel.game_of_log(game_log_id) IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])))
  WITH CHECK (quorvel.game_of_log(game_log_id) IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])));

-- The stored photos (<game id>/<file>) and recordings (game_logs/<game id>/<file>).
CREATE POLICY game_files_objects_guest_read ON storage.objects FOR SELECT
  USING (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
           SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_view', 'protocol_edit'])), false));
CREATE POLICY game_files_objects_guest_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
                SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false));
CREATE POLICY game_files_objects_guest_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
           SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false))
  WITH CHECK (bucket_id = 'game_files' AND coalesce(quorvel.game_file_object_game(name) IN (
                SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false));
CREATE POLICY audio_objects_guest_read ON storage.objects FOR SELECT
  USING (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
           SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_view', 'protocol_edit'])), false));
CREATE POLICY audio_objects_guest_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
                SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false));
CREATE POLICY audio_objects_guest_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
           SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false))
  WITH CHECK (bucket_id = 'audio' AND coalesce(quorvel.audio_object_game(name) IN (
                SELECT quorvel.my_guest_game_ids_with_any(ARRAY['protocol_edit'])), false));

-- ---------------------------------------------------------------------------------------------
-- The chat: a guest with the chat key reads it and writes as itself.
CREATE POLICY game_chat_messages_guest_read ON public.game_chat_messages FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['chat'])));
CREATE POLICY game_chat_messages_guest_insert ON public.game_chat_messages FOR INSERT
  WITH CHECK (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['chat'])));
CREATE POLICY game_chat_messages_guest_update ON public.game_chat_messages FOR UPDATE
  USING (member_id = quorvel.guest_member_with_any(game_id, ARRAY['chat']))
  WITH CHECK (member_id = quorvel.guest_member_with_any(game_id, ARRAY['chat']));
CREATE POLICY game_chat_messages_guest_delete ON public.game_chat_messages FOR DELETE
  USING (member_id = quorvel.guest_member_with_any(game_id, ARRAY['chat']));

CREATE POLICY game_chat_read_status_guest_read ON public.game_chat_read_status FOR SELECT
  USING (message_id IN (SELECT c.id FROM public.game_chat_messages c
                        WHERE c.game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['chat']))));
CREATE POLICY game_chat_read_status_guest_insert ON public.game_chat_read_status FOR INSERT
  WITH CHECK (member_id = quorvel.guest_member_with_any(quorvel.chat_message_game(message_id), ARRAY['chat']));
CREATE POLICY game_chat_read_status_guest_update ON public.game_chat_read_status FOR UPDATE
  USING (member_id = quorvel.guest_member_with_any(quorvel.chat_message_game(message_id), ARRAY['chat']))
  WITH CHECK (member_id = quorvel.guest_member_with_any(quorvel.chat_message_game(message_id), ARRAY['chat']));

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

-- ---------------------------------------------------------------------------------------------
-- Tasks: read with any task key, private ones only when the guest made them or holds them.
CREATE POLICY game_todos_guest_read ON public.game_todos FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['todos_view', 'todos_create', 'todos_edit']))
         AND (NOT is_private OR created_by_member_id IN (SELECT quorvel.my_member_ids())
              OR assigned_member_id IN (SELECT quorvel.my_member_ids())));
CREATE POLICY game_todos_guest_delete ON public.game_todos FOR DELETE
  USING (game_id IN (SELECT quorvel.my_guest_game_ids_with_any(ARRAY['todos_edit']))
         AND (NOT is_private OR created_by_member_id IN (SELECT quorvel.my_member_ids())
              OR assigned_member_id IN (SELECT quorvel.my_member_ids())));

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
      PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_todo_edit_keys());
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
      PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_todo_edit_keys());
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

-- ---------------------------------------------------------------------------------------------
-- The game's units and their layout, which every page of the game names, for any guest key; the
-- check-ins for the stadium and position keys.
CREATE POLICY game_units_guest_read ON public.game_units FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k WHERE k.member_id IN (SELECT quorvel.my_member_ids())));
CREATE POLICY game_unit_layouts_guest_read ON public.game_unit_layouts FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k WHERE k.member_id IN (SELECT quorvel.my_member_ids())));
CREATE POLICY position_checkins_guest_read ON public.position_checkins FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['stadium_view', 'stadium_edit', 'location_view', 'position_qr_checkin'])));
CREATE POLICY position_checkin_logs_guest_read ON public.position_checkin_logs FOR SELECT
  USING (game_id IN (SELECT k.game_id FROM quorvel.guest_game_keys k
                     WHERE k.member_id IN (SELECT quorvel.my_member_ids()) AND k.key = ANY (ARRAY['stadium_view', 'stadium_edit', 'location_view', 'position_qr_checkin'])));
