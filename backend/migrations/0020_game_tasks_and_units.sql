-- Match-day side tables of a game: tasks, deployed units and the game's unit layout, with the
-- procedures that write them (each applied at most once per mutation id) and the helpers the
-- game-day procedures share.

-- ---------------------------------------------------------------------------------------------
-- Shared helpers of the game-day procedures.

-- Deletes through the REST interface become tombstones, so the organisation mirror sees them.
-- Rows removed by a cascade (a deeper trigger level) go for real.
CREATE OR REPLACE FUNCTION quorvel.soft_delete_row() RETURNS trigger
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF pg_trigger_depth() > 1 THEN
    RETURN OLD;
  END IF;
  EXECUTE format('UPDATE %s SET sync_deleted_at = now() WHERE id = $1 AND sync_deleted_at IS NULL',
                 TG_RELID::regclass)
    USING OLD.id;
  RETURN NULL;
END
$$;

-- Whether the caller holds any of keys for the game (game scope included).
CREATE OR REPLACE FUNCTION quorvel.gameday_has_any_permission(p_game_id uuid, p_keys text[]) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM unnest(p_keys) k WHERE quorvel.has_game_permission(p_game_id, k))
$$;

CREATE OR REPLACE FUNCTION quorvel.gameday_require_permission(p_game_id uuid, p_keys text[]) RETURNS void
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT quorvel.gameday_has_any_permission(p_game_id, p_keys) THEN
    RAISE EXCEPTION 'Permission denied for game %', p_game_id
      USING ERRCODE = '42501', HINT = 'Required: ' || array_to_string(p_keys, ', ');
  END IF;
END
$$;

-- The acting member for a game: the caller's own member in the game's organisation. A member id
-- that the caller passes must be that member; the service role acts as the member it names.
CREATE OR REPLACE FUNCTION quorvel.gameday_actor(p_game_id uuid, p_member_id uuid) RETURNS uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_member uuid;
BEGIN
  IF auth.role() = 'service_role' THEN
    RETURN p_member_id;
  END IF;
  SELECT quorvel.current_member_id(g.organization_id) INTO v_member FROM public.games g WHERE g.id = p_game_id;
  IF p_member_id IS NOT NULL AND p_member_id IS DISTINCT FROM v_member THEN
    RAISE EXCEPTION 'The member % is not the signed-in member', p_member_id USING ERRCODE = '42501';
  END IF;
  RETURN v_member;
END
$$;

-- Claims a mutation id for a procedure. NULL: the id was free and the caller applies its change
-- now. Otherwise the first application's answer, which a resent call returns unchanged. An id
-- claimed by another user or another procedure is refused.
CREATE OR REPLACE FUNCTION quorvel.gameday_claim(p_mutation_id text, p_procedure text) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_row quorvel.applied_mutations;
BEGIN
  IF p_mutation_id IS NULL OR btrim(p_mutation_id) = '' THEN
    RAISE EXCEPTION 'A mutation id is required' USING ERRCODE = 'P0001';
  END IF;
  IF quorvel.claim_mutation(p_mutation_id, p_procedure) THEN
    RETURN NULL;
  END IF;
  SELECT * INTO v_row FROM quorvel.applied_mutations WHERE mutation_id = p_mutation_id;
  IF v_row.user_id IS DISTINCT FROM auth.uid() AND auth.role() <> 'service_role' THEN
    RAISE EXCEPTION 'The mutation id % belongs to another user', p_mutation_id USING ERRCODE = '42501';
  END IF;
  IF v_row.procedure <> p_procedure THEN
    RAISE EXCEPTION 'The mutation id % was used by %', p_mutation_id, v_row.procedure USING ERRCODE = 'P0001';
  END IF;
  RETURN coalesce(v_row.result, 'null'::jsonb);
END
$$;

-- Stores the answer of a claimed mutation and hands it back.
CREATE OR REPLACE FUNCTION quorvel.gameday_finish(p_mutation_id text, p_result jsonb) RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
BEGIN
  PERFORM quorvel.record_mutation_result(p_mutation_id, p_result);
  RETURN p_result;
END
$$;

REVOKE EXECUTE ON FUNCTION quorvel.soft_delete_row(), quorvel.gameday_has_any_permission(uuid, text[]),
  quorvel.gameday_require_permission(uuid, text[]), quorvel.gameday_actor(uuid, uuid),
  quorvel.gameday_claim(text, text), quorvel.gameday_finish(text, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.soft_delete_row(), quorvel.gameday_has_any_permission(uuid, text[])
  TO anon, authenticated, service_role;

-- Rights the game day knows (each also granted by the administrator keys).
CREATE OR REPLACE FUNCTION quorvel.gameday_todo_edit_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['can_make_todo', 'can_edit_todo', 'gameday_todos', 'game_manage_todos', 'game_assign_todos']
$$;
CREATE OR REPLACE FUNCTION quorvel.gameday_radio_keys() RETURNS text[]
LANGUAGE sql IMMUTABLE AS $$
  SELECT ARRAY['game_manage_radio', 'settings_manage_radio']
$$;

-- ---------------------------------------------------------------------------------------------
-- Tasks.
CREATE TABLE public.game_todos (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  text text NOT NULL,
  done boolean NOT NULL DEFAULT false,
  assigned_member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  created_by_member_id uuid REFERENCES public.members (id) ON DELETE SET NULL,
  is_private boolean NOT NULL DEFAULT false,
  assignment_revision integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.game_todos');
CREATE INDEX game_todos_game_idx ON public.game_todos (game_id);
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_todos
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

-- A private task is seen by its creator, its assignee and the administrators only.
CREATE OR REPLACE FUNCTION quorvel.can_see_game_todo(p_game_id uuid, p_is_private boolean, p_created_by uuid,
                                                     p_assigned uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.can_read_game(p_game_id) AND (
    NOT p_is_private OR auth.role() = 'service_role'
    OR EXISTS (SELECT 1 FROM public.games g
               WHERE g.id = p_game_id
                 AND quorvel.current_member_id(g.organization_id) IN (p_created_by, p_assigned))
    OR quorvel.gameday_has_any_permission(p_game_id, ARRAY['admin']))
$$;
GRANT EXECUTE ON FUNCTION quorvel.can_see_game_todo(uuid, boolean, uuid, uuid) TO anon, authenticated, service_role;

ALTER TABLE public.game_todos ENABLE ROW LEVEL SECURITY;
CREATE POLICY game_todos_read ON public.game_todos FOR SELECT
  USING (quorvel.can_see_game_todo(game_id, is_private, created_by_member_id, assigned_member_id));
-- Tasks are created and changed only through apply_game_todo_upsert_mutation; deletes become
-- tombstones (see soft_delete_row).
CREATE POLICY game_todos_delete ON public.game_todos FOR DELETE
  USING (quorvel.gameday_has_any_permission(game_id, ARRAY['can_edit_todo', 'gameday_todos', 'game_manage_todos'])
         AND quorvel.can_see_game_todo(game_id, is_private, created_by_member_id, assigned_member_id));

-- ---------------------------------------------------------------------------------------------
-- Units deployed in a game and the game's layout of them.
CREATE TABLE public.game_units (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  unit_id uuid NOT NULL REFERENCES public.units (id) ON DELETE CASCADE,
  responsible text,
  phone_number text,
  position integer,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.game_units');
CREATE UNIQUE INDEX game_units_live_unit_idx ON public.game_units (game_id, unit_id) WHERE sync_deleted_at IS NULL;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_units
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

CREATE TABLE public.game_unit_layouts (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL REFERENCES public.games (id) ON DELETE CASCADE,
  unit_id uuid NOT NULL REFERENCES public.units (id) ON DELETE CASCADE,
  position integer NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.game_unit_layouts');
CREATE UNIQUE INDEX game_unit_layouts_live_unit_idx ON public.game_unit_layouts (game_id, unit_id)
  WHERE sync_deleted_at IS NULL;
CREATE TRIGGER soft_delete BEFORE DELETE ON public.game_unit_layouts
  FOR EACH ROW EXECUTE FUNCTION quorvel.soft_delete_row();

ALTER TABLE public.game_units ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.game_unit_layouts ENABLE ROW LEVEL SECURITY;
-- Written only through the assignment and layout procedures.
CREATE POLICY game_units_read ON public.game_units FOR SELECT USING (quorvel.can_read_game(game_id));
CREATE POLICY game_unit_layouts_read ON public.game_unit_layouts FOR SELECT USING (quorvel.can_read_game(game_id));

-- ---------------------------------------------------------------------------------------------
-- Members a task of the game can be assigned to: the live members of the game's organisation.
CREATE OR REPLACE FUNCTION public.get_game_todo_assignees(p_game_id uuid)
RETURNS TABLE (id uuid, organization_id uuid, member_number text, first_name text, last_name text,
               account_type text, is_guest boolean)
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  IF NOT quorvel.can_read_game(p_game_id) THEN
    RAISE EXCEPTION 'Permission denied for game %', p_game_id USING ERRCODE = '42501';
  END IF;
  RETURN QUERY
    SELECT m.id, m.organization_id, m.member_number, m.first_name, m.last_name, m.account_type, false
    FROM public.members m JOIN public.games g ON g.organization_id = m.organization_id
    WHERE g.id = p_game_id AND m.sync_deleted_at IS NULL
    ORDER BY m.first_name, m.last_name, m.member_number;
END
$$;

-- Creates or changes one task. A change of the assignee must name the assignment revision the
-- device saw; the assignee may tick the task off without the task rights.
CREATE OR REPLACE FUNCTION public.apply_game_todo_upsert_mutation(
  p_mutation_id text, p_game_id uuid, p_text text, p_assigned_member_id uuid, p_is_private boolean,
  p_done boolean, p_todo_id uuid, p_expected_assignment_revision integer)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_todo public.game_todos;
  v_actor uuid;
  v_org uuid;
  v_assignment_changed boolean;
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
  IF v_org IS NULL OR NOT quorvel.can_read_game(p_game_id) THEN
    RAISE EXCEPTION 'Permission denied for game %', p_game_id USING ERRCODE = '42501';
  END IF;
  v_actor := quorvel.gameday_actor(p_game_id, NULL);
  IF p_assigned_member_id IS NOT NULL AND NOT EXISTS (
       SELECT 1 FROM public.members WHERE id = p_assigned_member_id AND organization_id = v_org
         AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'The assignee % is not a member of the organisation', p_assigned_member_id
      USING ERRCODE = 'P0001';
  END IF;

  SELECT * INTO v_todo FROM public.game_todos WHERE id = p_todo_id FOR UPDATE;
  IF NOT FOUND THEN
    PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_todo_edit_keys());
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
    IF NOT quorvel.can_see_game_todo(v_todo.game_id, v_todo.is_private, v_todo.created_by_member_id,
                                     v_todo.assigned_member_id) THEN
      RAISE EXCEPTION 'Permission denied for task %', p_todo_id USING ERRCODE = '42501';
    END IF;
    v_assignment_changed := p_assigned_member_id IS DISTINCT FROM v_todo.assigned_member_id;
    -- Ticking one's own task off needs no task rights; everything else does.
    IF NOT (v_actor IS NOT NULL AND v_todo.assigned_member_id = v_actor AND NOT v_assignment_changed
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

-- Replaces the units deployed in the game by the given list (the GameUnit maps of the device,
-- with "layout_id" and "position" of the unit's layout row).
CREATE OR REPLACE FUNCTION public.apply_game_unit_assignment_mutation(p_mutation_id text, p_game_id uuid,
                                                                      p_assignments jsonb)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_org uuid;
  v_item jsonb;
  v_unit uuid;
  v_id uuid;
  v_kept uuid[] := '{}';
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_game_unit_assignment_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_radio_keys());
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id FOR UPDATE;
  IF jsonb_typeof(coalesce(p_assignments, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_assignments must be a list' USING ERRCODE = 'P0001';
  END IF;
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_assignments, '[]'::jsonb)) LOOP
    v_unit := nullif(v_item ->> 'unit_id', '')::uuid;
    IF v_unit IS NULL OR NOT EXISTS (SELECT 1 FROM public.units WHERE id = v_unit AND organization_id = v_org) THEN
      RAISE EXCEPTION 'Unknown unit % for game %', v_item ->> 'unit_id', p_game_id USING ERRCODE = 'P0001';
    END IF;
    -- One live row per unit: an existing assignment of the unit keeps its row.
    SELECT id INTO v_id FROM public.game_units
    WHERE game_id = p_game_id AND unit_id = v_unit AND sync_deleted_at IS NULL;
    IF v_id IS NULL THEN
      v_id := coalesce(nullif(v_item ->> 'id', '')::uuid, gen_random_uuid());
      INSERT INTO public.game_units (id, game_id, unit_id, responsible, phone_number, position, created_at)
      VALUES (v_id, p_game_id, v_unit, v_item ->> 'responsible', v_item ->> 'phone_number',
              (v_item ->> 'position')::numeric::integer,
              coalesce((v_item ->> 'created_at')::timestamptz, now()))
      ON CONFLICT (id) DO UPDATE
        SET unit_id = EXCLUDED.unit_id, responsible = EXCLUDED.responsible, phone_number = EXCLUDED.phone_number,
            position = EXCLUDED.position, sync_deleted_at = NULL
        WHERE public.game_units.game_id = p_game_id;
    ELSE
      UPDATE public.game_units
      SET responsible = v_item ->> 'responsible', phone_number = v_item ->> 'phone_number',
          position = (v_item ->> 'position')::numeric::integer
      WHERE id = v_id;
    END IF;
    v_kept := v_kept || v_id;
  END LOOP;
  UPDATE public.game_units SET sync_deleted_at = now()
  WHERE game_id = p_game_id AND sync_deleted_at IS NULL AND NOT (id = ANY (v_kept));
  RETURN quorvel.gameday_finish(p_mutation_id,
    jsonb_build_object('game_units', coalesce((SELECT jsonb_agg(to_jsonb(u) ORDER BY u.position NULLS LAST, u.created_at)
                                               FROM public.game_units u
                                               WHERE u.game_id = p_game_id AND u.sync_deleted_at IS NULL),
                                              '[]'::jsonb)));
END
$$;

-- Replaces the game's unit layout by the given rows ({id, game_id, unit_id, position, ...}).
CREATE OR REPLACE FUNCTION public.apply_game_unit_layout_mutation(p_mutation_id text, p_game_id uuid,
                                                                  p_layout_rows jsonb)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_done jsonb;
  v_org uuid;
  v_item jsonb;
  v_unit uuid;
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_game_unit_layout_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.gameday_require_permission(p_game_id, quorvel.gameday_radio_keys());
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id FOR UPDATE;
  IF jsonb_typeof(coalesce(p_layout_rows, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_layout_rows must be a list' USING ERRCODE = 'P0001';
  END IF;
  UPDATE public.game_unit_layouts SET sync_deleted_at = now() WHERE game_id = p_game_id AND sync_deleted_at IS NULL;
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_layout_rows, '[]'::jsonb)) LOOP
    v_unit := nullif(v_item ->> 'unit_id', '')::uuid;
    IF v_unit IS NULL OR NOT EXISTS (SELECT 1 FROM public.units WHERE id = v_unit AND organization_id = v_org) THEN
      RAISE EXCEPTION 'Unknown unit % for game %', v_item ->> 'unit_id', p_game_id USING ERRCODE = 'P0001';
    END IF;
    IF v_item ->> 'position' IS NULL THEN
      RAISE EXCEPTION 'A layout row needs a position' USING ERRCODE = 'P0001';
    END IF;
    INSERT INTO public.game_unit_layouts (id, game_id, unit_id, position, created_at)
    VALUES (coalesce(nullif(v_item ->> 'id', '')::uuid, gen_random_uuid()), p_game_id, v_unit,
            (v_item ->> 'position')::numeric::integer, coalesce((v_item ->> 'created_at')::timestamptz, now()))
    ON CONFLICT (id) DO UPDATE
      SET unit_id = EXCLUDED.unit_id, position = EXCLUDED.position, sync_deleted_at = NULL
      WHERE public.game_unit_layouts.game_id = p_game_id;
  END LOOP;
  RETURN quorvel.gameday_finish(p_mutation_id,
    jsonb_build_object('layout', coalesce((SELECT jsonb_agg(to_jsonb(l) ORDER BY l.position)
                                           FROM public.game_unit_layouts l
                                           WHERE l.game_id = p_game_id AND l.sync_deleted_at IS NULL), '[]'::jsonb)));
END
$$;

ALTER PUBLICATION supabase_realtime ADD TABLE public.game_todos, public.game_units, public.game_unit_layouts;
