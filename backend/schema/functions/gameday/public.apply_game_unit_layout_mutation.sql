-- Replaces the game's unit layout by the given rows ({id, game_id, unit_id, position, ...}).
CREATE OR REPLACE FUNCTION public.apply_game_unit_layout_mutation(p_mutation_id text, p_game_id uuid, p_layout_rows jsonb)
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
BEGIN
  v_done := quorvel.gameday_claim(p_mutation_id, 'apply_game_unit_layout_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;
  PERFORM quorvel.require_may('saveGameUnitLayout', p_game_id);
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id FOR UPDATE;
  IF jsonb_typeof(coalesce(p_layout_rows, '[]'::jsonb)) <> 'array' THEN
    RAISE EXCEPTION 'p_layout_rows must be a list' USING ERRCODE = 'P0001';
  END IF;
  UPDATE public.game_unit_layouts SET sync_deleted_at = now() WHERE game_id = p_game_id AND sync_deleted_at IS NULL;
  FOR v_item IN SELECT * FROM jsonb_array_elements(coalesce(p_layout_rows, '[]'::jsonb)) LOOP
    v_unit := nullif(v_item ->> 'unit_id', '')::uuid;
    IF v_unit IS NULL OR NOT EXISTS (SELECT 1 FROM public.units WHERE id = v_unit AND organization_id = v_org
                                            AND sync_deleted_at IS NULL) THEN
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

REVOKE ALL ON FUNCTION public.apply_game_unit_layout_mutation(p_mutation_id text, p_game_id uuid, p_layout_rows jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_game_unit_layout_mutation(p_mutation_id text, p_game_id uuid, p_layout_rows jsonb) TO PUBLIC, anon, authenticated, service_role;
