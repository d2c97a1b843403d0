-- Replaces the units deployed in the game by the given list (the GameUnit maps of the device,
-- with "layout_id" and "position" of the unit's layout row).
CREATE OR REPLACE FUNCTION public.apply_game_unit_assignment_mutation(p_mutation_id text, p_game_id uuid, p_assignments jsonb)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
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
  PERFORM quorvel.require_may('assignGameUnits', p_game_id);
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id FOR UPDATE;
  IF jsonb_typeof(coalesce(p_assignments, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_assignments must be a list' USING ERRCODE = 'P0001';
  END IF;
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_assignments, '[]'::jsonb)) LOOP
    v_unit := nullif(v_item ->> 'unit_id', '')::uuid;
    IF v_unit IS NULL OR NOT EXISTS (SELECT 1 FROM public.units WHERE id = v_unit AND organization_id = v_org
                                            AND sync_deleted_at IS NULL) THEN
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

REVOKE ALL ON FUNCTION public.apply_game_unit_assignment_mutation(p_mutation_id text, p_game_id uuid, p_assignments jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_game_unit_assignment_mutation(p_mutation_id text, p_game_id uuid, p_assignments jsonb) TO PUBLIC, anon, authenticated, service_role;
