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

REVOKE ALL ON FUNCTION public.replace_radio_partner_layout_units(p_layout_id uuid, p_units jsonb) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.replace_radio_partner_layout_units(p_layout_id uuid, p_units jsonb) TO anon, authenticated, service_role;
