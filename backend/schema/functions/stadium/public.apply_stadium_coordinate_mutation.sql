-- Sets or removes one position's coordinates on the home map (p_away false, map id = club) or on
-- a game's own map; at most once per mutation id, refused with 40001 on a stale revision.
CREATE OR REPLACE FUNCTION public.apply_stadium_coordinate_mutation(p_mutation_id text, p_organization_id uuid, p_game_id uuid, p_away boolean, p_entity_id text, p_map_id uuid, p_position_id uuid, p_x double precision DEFAULT NULL::double precision, p_y double precision DEFAULT NULL::double precision, p_expected_revision integer DEFAULT 0, p_delete boolean DEFAULT false)
 RETURNS jsonb
 LANGUAGE plpgsql
 SECURITY DEFINER
 SET search_path TO 'public', 'pg_temp'
AS $$
DECLARE
  v_done jsonb;
  v_revision bigint;
  v_map public.game_stadium_maps;
  v_result jsonb;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM public.stadium_locations WHERE id = p_position_id
                 AND organization_id = p_organization_id
                 AND sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'position % does not belong to club %', p_position_id, p_organization_id USING ERRCODE = 'P0001';
  END IF;
  IF NOT coalesce(p_delete, false) AND (p_x IS NULL OR p_y IS NULL) THEN
    RAISE EXCEPTION 'coordinates are required' USING ERRCODE = 'P0001';
  END IF;
  IF coalesce(p_away, false) THEN
    SELECT * INTO v_map FROM public.game_stadium_maps WHERE game_id = p_game_id AND sync_deleted_at IS NULL;
    IF NOT FOUND OR v_map.organization_id <> p_organization_id OR (p_map_id IS NOT NULL AND v_map.id <> p_map_id) THEN
      RAISE EXCEPTION 'no stadium map % for game %', p_map_id, p_game_id USING ERRCODE = 'P0001';
    END IF;
    IF NOT quorvel.can_edit_game_map(p_game_id) THEN
      RAISE EXCEPTION 'permission denied for the game map' USING ERRCODE = '42501';
    END IF;
  ELSIF NOT coalesce(quorvel.may('write:stadium_maps', p_organization_id, NULL), false) OR p_map_id <> p_organization_id THEN
    RAISE EXCEPTION 'permission denied for the stadium map' USING ERRCODE = '42501';
  END IF;
  v_done := quorvel.claim_own_mutation(p_mutation_id, 'apply_stadium_coordinate_mutation');
  IF v_done IS NOT NULL THEN
    RETURN v_done;
  END IF;

  IF coalesce(p_away, false) THEN
    SELECT sync_revision INTO v_revision FROM public.game_stadium_map_positions
      WHERE game_stadium_map_id = v_map.id AND position_id = p_position_id FOR UPDATE;
  ELSE
    SELECT sync_revision INTO v_revision FROM public.position_coordinates
      WHERE map_id = p_organization_id AND position_id = p_position_id FOR UPDATE;
  END IF;
  IF v_revision IS NOT NULL AND coalesce(p_expected_revision, 0) > 0 AND v_revision <> p_expected_revision THEN
    RAISE EXCEPTION 'coordinate revision conflict: expected %, found %', p_expected_revision, v_revision
      USING ERRCODE = '40001';
  END IF;

  IF coalesce(p_away, false) THEN
    IF coalesce(p_delete, false) THEN
      UPDATE public.game_stadium_map_positions SET x_coordinate = NULL, y_coordinate = NULL
        WHERE game_stadium_map_id = v_map.id AND position_id = p_position_id;
      DELETE FROM public.game_stadium_map_positions
        WHERE game_stadium_map_id = v_map.id AND position_id = p_position_id AND instruction_pdf_path_override IS NULL;
    ELSE
      INSERT INTO public.game_stadium_map_positions (id, game_stadium_map_id, position_id, x_coordinate, y_coordinate)
      VALUES (coalesce(quorvel.try_uuid(p_entity_id), gen_random_uuid()), v_map.id, p_position_id, p_x, p_y)
      ON CONFLICT (game_stadium_map_id, position_id)
        DO UPDATE SET x_coordinate = excluded.x_coordinate, y_coordinate = excluded.y_coordinate;
    END IF;
  ELSE
    IF coalesce(p_delete, false) THEN
      DELETE FROM public.position_coordinates WHERE map_id = p_organization_id AND position_id = p_position_id;
    ELSE
      INSERT INTO public.position_coordinates (id, map_id, position_id, x_coordinate, y_coordinate)
      VALUES (coalesce(quorvel.try_uuid(p_entity_id), gen_random_uuid()), p_organization_id, p_position_id, p_x, p_y)
      ON CONFLICT (map_id, position_id)
        DO UPDATE SET x_coordinate = excluded.x_coordinate, y_coordinate = excluded.y_coordinate;
    END IF;
  END IF;
  v_result := jsonb_build_object('applied', true);
  PERFORM quorvel.record_mutation_result(p_mutation_id, v_result);
  RETURN v_result;
END
$$;

REVOKE ALL ON FUNCTION public.apply_stadium_coordinate_mutation(p_mutation_id text, p_organization_id uuid, p_game_id uuid, p_away boolean, p_entity_id text, p_map_id uuid, p_position_id uuid, p_x double precision, p_y double precision, p_expected_revision integer, p_delete boolean) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.apply_stadium_coordinate_mutation(p_mutation_id text, p_organization_id uuid, p_game_id uuid, p_away boolean, p_entity_id text, p_map_id uuid, p_position_id uuid, p_x double precision, p_y double precision, p_expected_revision integer, p_delete boolean) TO authenticated, service_role;
