-- Stadium maps: the home map of an organisation, the coordinates of its positions on it, the own
-- maps of single (away) games, the queued check-in and coordinate procedures, and the storage
-- buckets of map images and instruction PDFs with their object rules.

-- A uuid from text, or null when the text is not one (object names come from callers).
CREATE OR REPLACE FUNCTION quorvel.try_uuid(p_text text) RETURNS uuid
LANGUAGE plpgsql IMMUTABLE AS $$
BEGIN
  RETURN p_text::uuid;
EXCEPTION WHEN others THEN
  RETURN NULL;
END
$$;
GRANT EXECUTE ON FUNCTION quorvel.try_uuid(text) TO anon, authenticated, service_role;

-- The home map; its id is the organisation's id.
CREATE TABLE public.stadium_maps (
  id uuid PRIMARY KEY,
  organization_id uuid NOT NULL UNIQUE REFERENCES public.organizations (id) ON DELETE CASCADE,
  map_image_url text NOT NULL DEFAULT '',
  calibration jsonb NOT NULL DEFAULT '[]'::jsonb CHECK (jsonb_typeof(calibration) = 'array'),
  map_source text CHECK (map_source IN ('upload', 'satellite')),
  created_at timestamptz NOT NULL DEFAULT now(),
  CHECK (id = organization_id)
);
SELECT quorvel.attach_sync_columns('public.stadium_maps');

-- A position's place on the home map; map_id is the organisation's id.
CREATE TABLE public.position_coordinates (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  map_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  position_id uuid NOT NULL REFERENCES public.stadium_locations (id) ON DELETE CASCADE,
  x_coordinate double precision NOT NULL,
  y_coordinate double precision NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (map_id, position_id)
);
SELECT quorvel.attach_sync_columns('public.position_coordinates');

CREATE TABLE public.game_stadium_maps (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_id uuid NOT NULL UNIQUE REFERENCES public.games (id) ON DELETE CASCADE,
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  map_image_path text,
  calibration jsonb NOT NULL DEFAULT '[]'::jsonb CHECK (jsonb_typeof(calibration) = 'array'),
  calibration_image_path text,
  map_source text CHECK (map_source IN ('upload', 'satellite')),
  created_at timestamptz NOT NULL DEFAULT now()
);
SELECT quorvel.attach_sync_columns('public.game_stadium_maps');

-- Positions of a removed game map go with it.
CREATE TABLE public.game_stadium_map_positions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  game_stadium_map_id uuid NOT NULL REFERENCES public.game_stadium_maps (id) ON DELETE CASCADE,
  position_id uuid NOT NULL REFERENCES public.stadium_locations (id) ON DELETE CASCADE,
  x_coordinate double precision,
  y_coordinate double precision,
  instruction_pdf_path_override text,
  created_at timestamptz NOT NULL DEFAULT now(),
  UNIQUE (game_stadium_map_id, position_id)
);
SELECT quorvel.attach_sync_columns('public.game_stadium_map_positions');

-- Who may change a game's own map: the stadium managers of its club, or the game's stadium editors.
CREATE OR REPLACE FUNCTION quorvel.can_edit_game_map(p_game_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (SELECT 1 FROM public.games g WHERE g.id = p_game_id
                 AND (quorvel.has_permission(g.organization_id, 'stadium_manage')
                      OR quorvel.has_game_permission(g.id, 'gameday_stadium_editor')))
$$;
REVOKE EXECUTE ON FUNCTION quorvel.can_edit_game_map(uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.can_edit_game_map(uuid) TO anon, authenticated, service_role;

ALTER TABLE public.stadium_maps ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.position_coordinates ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.game_stadium_maps ENABLE ROW LEVEL SECURITY;
ALTER TABLE public.game_stadium_map_positions ENABLE ROW LEVEL SECURITY;

CREATE POLICY stadium_maps_read ON public.stadium_maps FOR SELECT USING (quorvel.is_org_member(organization_id));
CREATE POLICY stadium_maps_write ON public.stadium_maps FOR ALL
  USING (quorvel.has_permission(organization_id, 'stadium_manage'))
  WITH CHECK (quorvel.has_permission(organization_id, 'stadium_manage'));

CREATE POLICY position_coordinates_read ON public.position_coordinates FOR SELECT
  USING (quorvel.is_org_member(map_id));
CREATE POLICY position_coordinates_write ON public.position_coordinates FOR ALL
  USING (quorvel.has_permission(map_id, 'stadium_manage'))
  WITH CHECK (quorvel.has_permission(map_id, 'stadium_manage')
              AND EXISTS (SELECT 1 FROM public.stadium_locations s WHERE s.id = position_id AND s.organization_id = map_id));

CREATE POLICY game_stadium_maps_read ON public.game_stadium_maps FOR SELECT USING (quorvel.can_read_game(game_id));
CREATE POLICY game_stadium_maps_write ON public.game_stadium_maps FOR ALL
  USING (quorvel.can_edit_game_map(game_id))
  WITH CHECK (quorvel.can_edit_game_map(game_id)
              AND EXISTS (SELECT 1 FROM public.games g WHERE g.id = game_id AND g.organization_id = organization_id));

CREATE POLICY game_stadium_map_positions_read ON public.game_stadium_map_positions FOR SELECT
  USING (EXISTS (SELECT 1 FROM public.game_stadium_maps m WHERE m.id = game_stadium_map_id
                 AND quorvel.can_read_game(m.game_id)));
CREATE POLICY game_stadium_map_positions_write ON public.game_stadium_map_positions FOR ALL
  USING (EXISTS (SELECT 1 FROM public.game_stadium_maps m WHERE m.id = game_stadium_map_id
                 AND quorvel.can_edit_game_map(m.game_id)))
  WITH CHECK (EXISTS (SELECT 1 FROM public.game_stadium_maps m
                      JOIN public.stadium_locations s ON s.id = position_id AND s.organization_id = m.organization_id
                      WHERE m.id = game_stadium_map_id AND quorvel.can_edit_game_map(m.game_id)));

-- ---------------------------------------------------------------------------------------------
-- One queued check-in or check-out of a position: applied at most once per mutation id, refused
-- with 40001 when the check-in row moved past the revision the device saw. The acting member is
-- the caller's member in the game's club, never the parameter.
CREATE OR REPLACE FUNCTION public.apply_position_checkin_mutation(
  p_mutation_id text, p_game_id uuid, p_position_id uuid, p_checkin_id uuid, p_log_id uuid,
  p_checked_in boolean, p_occurred_at timestamptz, p_expected_revision integer DEFAULT 0,
  p_actor_member_id uuid DEFAULT NULL, p_position_number text DEFAULT NULL, p_source text DEFAULT NULL)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_actor uuid;
  v_row public.position_checkins;
  v_log public.position_checkin_logs;
  v_number integer := nullif(btrim(coalesce(p_position_number, '')), '')::integer;
  v_result jsonb;
BEGIN
  SELECT organization_id INTO v_org FROM public.games WHERE id = p_game_id;
  IF v_org IS NULL OR NOT quorvel.has_game_permission(p_game_id, 'gameday_stadium_editor') THEN
    RAISE EXCEPTION 'permission denied for position check-in' USING ERRCODE = '42501';
  END IF;
  IF NOT EXISTS (SELECT 1 FROM public.stadium_locations WHERE id = p_position_id AND organization_id = v_org) THEN
    RAISE EXCEPTION 'position % does not belong to the game''s club', p_position_id USING ERRCODE = 'P0001';
  END IF;
  IF NOT quorvel.claim_mutation(p_mutation_id, 'apply_position_checkin_mutation') THEN
    RETURN coalesce(quorvel.mutation_result(p_mutation_id), jsonb_build_object('duplicate', true));
  END IF;
  v_actor := quorvel.current_member_id(v_org);

  SELECT * INTO v_row FROM public.position_checkins WHERE id = p_checkin_id FOR UPDATE;
  IF FOUND THEN
    IF v_row.game_id <> p_game_id OR v_row.position_id <> p_position_id THEN
      RAISE EXCEPTION 'check-in % belongs to another game or position', p_checkin_id USING ERRCODE = 'P0001';
    END IF;
    IF coalesce(p_expected_revision, 0) > 0 AND v_row.revision <> p_expected_revision THEN
      RAISE EXCEPTION 'check-in revision conflict: expected %, found %', p_expected_revision, v_row.revision
        USING ERRCODE = '40001';
    END IF;
    UPDATE public.position_checkins SET
      checked_in = p_checked_in,
      checked_in_at = CASE WHEN p_checked_in THEN p_occurred_at ELSE checked_in_at END,
      checked_out_at = CASE WHEN p_checked_in THEN NULL ELSE p_occurred_at END,
      position_number = coalesce(v_number, position_number),
      revision = revision + 1
    WHERE id = p_checkin_id RETURNING * INTO v_row;
  ELSE
    INSERT INTO public.position_checkins (id, game_id, position_id, checked_in, checked_in_at, checked_out_at,
                                          position_number, revision)
    VALUES (p_checkin_id, p_game_id, p_position_id, p_checked_in,
            CASE WHEN p_checked_in THEN p_occurred_at END, CASE WHEN p_checked_in THEN NULL ELSE p_occurred_at END,
            v_number, 1)
    RETURNING * INTO v_row;
  END IF;

  INSERT INTO public.position_checkin_logs (id, game_id, position_id, checked_in, event_type, occurred_at, source,
                                            actor_member_id, position_number)
  VALUES (p_log_id, p_game_id, p_position_id, p_checked_in,
          CASE WHEN p_checked_in THEN 'check_in' ELSE 'check_out' END, p_occurred_at, p_source, v_actor, v_number)
  RETURNING * INTO v_log;

  v_result := jsonb_build_object('checkin', to_jsonb(v_row), 'log', to_jsonb(v_log));
  PERFORM quorvel.record_mutation_result(p_mutation_id, v_result);
  RETURN v_result;
END
$$;

-- Sets or removes one position's coordinates on the home map (p_away false, map id = club) or on
-- a game's own map; at most once per mutation id, refused with 40001 on a stale revision.
CREATE OR REPLACE FUNCTION public.apply_stadium_coordinate_mutation(
  p_mutation_id text, p_organization_id uuid, p_game_id uuid, p_away boolean, p_entity_id text, p_map_id uuid,
  p_position_id uuid, p_x double precision DEFAULT NULL, p_y double precision DEFAULT NULL,
  p_expected_revision integer DEFAULT 0, p_delete boolean DEFAULT false)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_revision bigint;
  v_map public.game_stadium_maps;
  v_result jsonb;
BEGIN
  IF NOT EXISTS (SELECT 1 FROM public.stadium_locations WHERE id = p_position_id
                 AND organization_id = p_organization_id) THEN
    RAISE EXCEPTION 'position % does not belong to club %', p_position_id, p_organization_id USING ERRCODE = 'P0001';
  END IF;
  IF NOT coalesce(p_delete, false) AND (p_x IS NULL OR p_y IS NULL) THEN
    RAISE EXCEPTION 'coordinates are required' USING ERRCODE = 'P0001';
  END IF;
  IF coalesce(p_away, false) THEN
    SELECT * INTO v_map FROM public.game_stadium_maps WHERE game_id = p_game_id;
    IF NOT FOUND OR v_map.organization_id <> p_organization_id OR (p_map_id IS NOT NULL AND v_map.id <> p_map_id) THEN
      RAISE EXCEPTION 'no stadium map % for game %', p_map_id, p_game_id USING ERRCODE = 'P0001';
    END IF;
    IF NOT quorvel.can_edit_game_map(p_game_id) THEN
      RAISE EXCEPTION 'permission denied for the game map' USING ERRCODE = '42501';
    END IF;
  ELSIF NOT quorvel.has_permission(p_organization_id, 'stadium_manage') OR p_map_id <> p_organization_id THEN
    RAISE EXCEPTION 'permission denied for the stadium map' USING ERRCODE = '42501';
  END IF;
  IF NOT quorvel.claim_mutation(p_mutation_id, 'apply_stadium_coordinate_mutation') THEN
    RETURN coalesce(quorvel.mutation_result(p_mutation_id), jsonb_build_object('duplicate', true));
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

REVOKE EXECUTE ON FUNCTION public.apply_position_checkin_mutation(text, uuid, uuid, uuid, uuid, boolean, timestamptz,
  integer, uuid, text, text), public.apply_stadium_coordinate_mutation(text, uuid, uuid, boolean, text, uuid, uuid,
  double precision, double precision, integer, boolean) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.apply_position_checkin_mutation(text, uuid, uuid, uuid, uuid, boolean, timestamptz,
  integer, uuid, text, text), public.apply_stadium_coordinate_mutation(text, uuid, uuid, boolean, text, uuid, uuid,
  double precision, double precision, integer, boolean) TO authenticated, service_role;

-- ---------------------------------------------------------------------------------------------
-- Buckets. "images" is shared with the organisation logos (another migration may create it).
INSERT INTO storage.buckets (id, name, public) VALUES ('images', 'images', false) ON CONFLICT DO NOTHING;
INSERT INTO storage.buckets (id, name, public, allowed_mime_types)
VALUES ('instructions_pdf', 'instructions_pdf', false, ARRAY['application/pdf']) ON CONFLICT DO NOTHING;

-- "stadium_maps/<club>/..." and "stadium_maps/<club>/away_games/<game>/...": the club's members
-- read; stadium managers (or the game's stadium editors for its own map) write.
CREATE OR REPLACE FUNCTION quorvel.stadium_object_club(p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE WHEN (storage.foldername(p_name))[1] = 'stadium_maps'
              THEN quorvel.try_uuid((storage.foldername(p_name))[2]) END
$$;
-- The game of an away-game object name, in "images" (after stadium_maps/<club>) or in
-- "instructions_pdf" (after <club>).
CREATE OR REPLACE FUNCTION quorvel.away_object_game(p_bucket text, p_name text) RETURNS uuid
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN p_bucket = 'images' AND (storage.foldername(p_name))[3] = 'away_games'
      THEN quorvel.try_uuid((storage.foldername(p_name))[4])
    WHEN p_bucket = 'instructions_pdf' AND (storage.foldername(p_name))[2] = 'away_games'
      THEN quorvel.try_uuid((storage.foldername(p_name))[3])
  END
$$;
CREATE OR REPLACE FUNCTION quorvel.can_write_stadium_object(p_bucket text, p_name text) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  WITH target AS (
    SELECT CASE WHEN p_bucket = 'images' THEN quorvel.stadium_object_club(p_name)
                ELSE quorvel.try_uuid((storage.foldername(p_name))[1]) END AS club,
           quorvel.away_object_game(p_bucket, p_name) AS game
  )
  SELECT coalesce((SELECT CASE
      WHEN club IS NULL THEN false
      WHEN game IS NOT NULL THEN EXISTS (SELECT 1 FROM public.games g WHERE g.id = game AND g.organization_id = club)
                                 AND quorvel.can_edit_game_map(game)
      ELSE quorvel.has_permission(club, 'stadium_manage') END FROM target), false)
$$;
GRANT EXECUTE ON FUNCTION quorvel.stadium_object_club(text), quorvel.away_object_game(text, text),
  quorvel.can_write_stadium_object(text, text) TO anon, authenticated, service_role;

CREATE POLICY stadium_images_read ON storage.objects FOR SELECT
  USING (bucket_id = 'images' AND quorvel.stadium_object_club(name) IS NOT NULL
         AND quorvel.is_org_member(quorvel.stadium_object_club(name)));
CREATE POLICY stadium_images_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'images' AND quorvel.can_write_stadium_object(bucket_id, name));
CREATE POLICY stadium_images_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'images' AND quorvel.can_write_stadium_object(bucket_id, name))
  WITH CHECK (bucket_id = 'images' AND quorvel.can_write_stadium_object(bucket_id, name));
CREATE POLICY stadium_images_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'images' AND quorvel.can_write_stadium_object(bucket_id, name));

CREATE POLICY stadium_instructions_pdf_read ON storage.objects FOR SELECT
  USING (bucket_id = 'instructions_pdf'
         AND quorvel.is_org_member(quorvel.try_uuid((storage.foldername(name))[1])));
CREATE POLICY stadium_instructions_pdf_insert ON storage.objects FOR INSERT
  WITH CHECK (bucket_id = 'instructions_pdf' AND quorvel.can_write_stadium_object(bucket_id, name));
CREATE POLICY stadium_instructions_pdf_update ON storage.objects FOR UPDATE
  USING (bucket_id = 'instructions_pdf' AND quorvel.can_write_stadium_object(bucket_id, name))
  WITH CHECK (bucket_id = 'instructions_pdf' AND quorvel.can_write_stadium_object(bucket_id, name));
CREATE POLICY stadium_instructions_pdf_delete ON storage.objects FOR DELETE
  USING (bucket_id = 'instructions_pdf' AND quorvel.can_write_stadium_object(bucket_id, name));

ALTER PUBLICATION supabase_realtime ADD TABLE public.stadium_maps, public.position_coordinates,
  public.game_stadium_maps, public.game_stadium_map_positions;
