-- ---------------------------------------------------------------------------------------------
-- Maintenance: the answer says "success" as the console reads it, beside the saved state.
CREATE OR REPLACE FUNCTION public.admin_set_maintenance_state(p_enabled boolean, p_title text, p_message text,
                                                              p_new_code text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_state public.app_maintenance_state;
  v_code text := btrim(p_new_code);
BEGIN
  IF NOT quorvel.may('procedure:admin_set_maintenance_state', NULL, NULL) THEN
    RAISE EXCEPTION 'permission denied for maintenance mode' USING ERRCODE = '42501';
  END IF;
  IF v_code IS NOT NULL AND v_code <> '' AND v_code !~ '^[0-9]{6}$' THEN
    RAISE EXCEPTION 'the maintenance code must have 6 digits' USING ERRCODE = '22023';
  END IF;
  IF char_length(coalesce(p_title, '')) > 200 OR char_length(coalesce(p_message, '')) > 2000 THEN
    RAISE EXCEPTION 'maintenance texts too long' USING ERRCODE = '22001';
  END IF;
  IF coalesce(p_enabled, false) AND (v_code IS NULL OR v_code = '')
     AND NOT EXISTS (SELECT 1 FROM quorvel.maintenance_bypass_secret WHERE id = 1) THEN
    RAISE EXCEPTION 'a bypass code is required before enabling maintenance mode' USING ERRCODE = '22023';
  END IF;
  IF v_code = '' THEN
    DELETE FROM quorvel.maintenance_bypass_secret WHERE id = 1;
  ELSIF v_code IS NOT NULL THEN
    INSERT INTO quorvel.maintenance_bypass_secret (id, code_hash, set_at)
      VALUES (1, extensions.crypt(v_code, extensions.gen_salt('bf', 8)), now())
      ON CONFLICT (id) DO UPDATE SET code_hash = excluded.code_hash, set_at = excluded.set_at;
    DELETE FROM quorvel.maintenance_bypass_attempts;
  END IF;
  UPDATE public.app_maintenance_state SET
    enabled = coalesce(p_enabled, false),
    title = coalesce(p_title, ''),
    message = coalesce(p_message, ''),
    bypass_code_configured = EXISTS (SELECT 1 FROM quorvel.maintenance_bypass_secret WHERE id = 1),
    updated_at = now()
  WHERE id = 1
  RETURNING * INTO v_state;
  RETURN to_jsonb(v_state) || jsonb_build_object('success', true);
END
$$;

REVOKE ALL ON FUNCTION public.admin_set_maintenance_state(p_enabled boolean, p_title text, p_message text, p_new_code text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.admin_set_maintenance_state(p_enabled boolean, p_title text, p_message text, p_new_code text) TO authenticated, service_role;
