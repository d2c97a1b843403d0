-- The radio partner layouts: their writes and the replacement of a layout's units ask the
-- rulebook; the replacement is one call that takes only the caller's club's layout and units;
-- uploaded unit icons live under "units_icons/<club>/" in "images".
INSERT INTO quorvel.actions (action, kind, writes) VALUES
  ('write:radio_partner_layouts', 'write', true),
  ('procedure:replace_radio_partner_layout_units', 'procedure', true),
  ('write:units_icons', 'write', true);

INSERT INTO quorvel.action_rights (action, holder, key) VALUES
  ('write:radio_partner_layouts', 'role', 'settings_manage_radio'),
  ('procedure:replace_radio_partner_layout_units', 'role', 'settings_manage_radio'),
  ('write:units_icons', 'role', 'settings_manage_radio');

-- One layout of each type per club: marking a second one fails instead of leaving two.
CREATE UNIQUE INDEX radio_partner_layouts_one_per_type ON public.radio_partner_layouts (organization_id, layout_type)
  WHERE layout_type IS NOT NULL AND sync_deleted_at IS NULL;

DROP POLICY radio_partner_layouts_write_insert ON public.radio_partner_layouts;
DROP POLICY radio_partner_layouts_write_update ON public.radio_partner_layouts;
DROP POLICY radio_partner_layouts_write_delete ON public.radio_partner_layouts;
CREATE POLICY radio_partner_layouts_write_insert ON public.radio_partner_layouts FOR INSERT
  WITH CHECK (quorvel.may('write:radio_partner_layouts', organization_id, NULL));
CREATE POLICY radio_partner_layouts_write_update ON public.radio_partner_layouts FOR UPDATE
  USING (quorvel.may('write:radio_partner_layouts', organization_id, NULL))
  WITH CHECK (quorvel.may('write:radio_partner_layouts', organization_id, NULL));
CREATE POLICY radio_partner_layouts_write_delete ON public.radio_partner_layouts FOR DELETE
  USING (quorvel.may('write:radio_partner_layouts', organization_id, NULL));

-- A layout's unit rows are written with the layout's right, and only with units of its club.
CREATE OR REPLACE FUNCTION quorvel.may_write_layout_unit(p_layout_id uuid, p_unit_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT EXISTS (
    SELECT 1 FROM public.radio_partner_layouts l
    WHERE l.id = p_layout_id AND quorvel.may('write:radio_partner_layouts', l.organization_id, NULL)
      AND (p_unit_id IS NULL OR EXISTS (SELECT 1 FROM public.units u
                                        WHERE u.id = p_unit_id AND u.organization_id = l.organization_id)))
$$;
REVOKE EXECUTE ON FUNCTION quorvel.may_write_layout_unit(uuid, uuid) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION quorvel.may_write_layout_unit(uuid, uuid) TO anon, authenticated, service_role;

DROP POLICY radio_partner_layout_units_write_insert ON public.radio_partner_layout_units;
DROP POLICY radio_partner_layout_units_write_update ON public.radio_partner_layout_units;
DROP POLICY radio_partner_layout_units_write_delete ON public.radio_partner_layout_units;
CREATE POLICY radio_partner_layout_units_write_insert ON public.radio_partner_layout_units FOR INSERT
  WITH CHECK (quorvel.may_write_layout_unit(layout_id, unit_id));
CREATE POLICY radio_partner_layout_units_write_update ON public.radio_partner_layout_units FOR UPDATE
  USING (quorvel.may_write_layout_unit(layout_id, NULL))
  WITH CHECK (quorvel.may_write_layout_unit(layout_id, unit_id));
CREATE POLICY radio_partner_layout_units_write_delete ON public.radio_partner_layout_units FOR DELETE
  USING (quorvel.may_write_layout_unit(layout_id, NULL));

-- Replaces the layout's units by p_units ([{"unit_id", "position"}], at most 30) at once: the
-- old rows become tombstones and the new ones are written in the same transaction, or nothing
-- changes. The club is the layout's, the right the caller's.
CREATE OR REPLACE FUNCTION public.replace_radio_partner_layout_units(p_layout_id uuid, p_units jsonb)
RETURNS jsonb
LANGUAGE plpgsql SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_org uuid;
  v_count integer;
  v_entry jsonb;
  v_unit uuid;
  v_position integer;
  v_units uuid[] := '{}';
  v_positions integer[] := '{}';
BEGIN
  SELECT organization_id INTO v_org FROM public.radio_partner_layouts
  WHERE id = p_layout_id AND sync_deleted_at IS NULL FOR UPDATE;
  IF v_org IS NULL OR NOT quorvel.may('procedure:replace_radio_partner_layout_units', v_org, NULL) THEN
    RAISE EXCEPTION 'Radio partner layout not found or not permitted' USING ERRCODE = '42501';
  END IF;
  IF p_units IS NULL OR jsonb_typeof(p_units) <> 'array' OR jsonb_array_length(p_units) > 30 THEN
    RAISE EXCEPTION 'invalid_layout_units' USING ERRCODE = '22023';
  END IF;
  FOR v_entry IN SELECT value FROM jsonb_array_elements(p_units) LOOP
    IF jsonb_typeof(v_entry) <> 'object' OR jsonb_typeof(v_entry -> 'position') <> 'number'
       OR jsonb_typeof(v_entry -> 'unit_id') <> 'string' THEN
      RAISE EXCEPTION 'invalid_layout_units' USING ERRCODE = '22023';
    END IF;
    v_unit := quorvel.try_uuid(v_entry ->> 'unit_id');
    v_position := CASE WHEN (v_entry ->> 'position') ~ '^[0-9]{1,2}$' THEN (v_entry ->> 'position')::integer END;
    IF v_unit IS NULL OR v_position IS NULL OR v_position > 31 OR v_position IN (6, 7)
       OR v_unit = ANY (v_units) OR v_position = ANY (v_positions) THEN
      RAISE EXCEPTION 'invalid_layout_units' USING ERRCODE = '22023';
    END IF;
    IF NOT EXISTS (SELECT 1 FROM public.units
                   WHERE id = v_unit AND organization_id = v_org AND sync_deleted_at IS NULL) THEN
      RAISE EXCEPTION 'Unit % is not a unit of this club', v_unit USING ERRCODE = '42501';
    END IF;
    v_units := v_units || v_unit;
    v_positions := v_positions || v_position;
  END LOOP;
  UPDATE public.radio_partner_layout_units SET sync_deleted_at = now()
  WHERE layout_id = p_layout_id AND sync_deleted_at IS NULL;
  INSERT INTO public.radio_partner_layout_units (layout_id, unit_id, position)
  SELECT p_layout_id, u, p FROM unnest(v_units, v_positions) AS t(u, p);
  GET DIAGNOSTICS v_count = ROW_COUNT;
  RETURN jsonb_build_object('unitCount', v_count);
END
$$;
REVOKE EXECUTE ON FUNCTION public.replace_radio_partner_layout_units(uuid, jsonb) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION public.replace_radio_partner_layout_units(uuid, jsonb) TO authenticated, service_role;

-- Uploaded unit icons: "units_icons/<club>/<file>". The club's members read them; who manages
-- the radio partners writes them.
CREATE POLICY units_icons_read ON storage.objects FOR SELECT TO authenticated
  USING (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
         AND coalesce((SELECT auth.role()) = 'service_role'
                      OR storage.try_uuid((storage.foldername(name))[2]) IN (SELECT quorvel.my_organization_ids()),
                      false));
CREATE POLICY units_icons_insert ON storage.objects FOR INSERT TO authenticated
  WITH CHECK (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
              AND coalesce(quorvel.may('write:units_icons', storage.try_uuid((storage.foldername(name))[2]), NULL),
                           false));
CREATE POLICY units_icons_update ON storage.objects FOR UPDATE TO authenticated
  USING (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
         AND coalesce(quorvel.may('write:units_icons', storage.try_uuid((storage.foldername(name))[2]), NULL), false))
  WITH CHECK (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
              AND coalesce(quorvel.may('write:units_icons', storage.try_uuid((storage.foldername(name))[2]), NULL),
                           false));
CREATE POLICY units_icons_delete ON storage.objects FOR DELETE TO authenticated
  USING (bucket_id = 'images' AND (storage.foldername(name))[1] = 'units_icons'
         AND coalesce(quorvel.may('write:units_icons', storage.try_uuid((storage.foldername(name))[2]), NULL), false));
