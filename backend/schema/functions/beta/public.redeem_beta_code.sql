CREATE OR REPLACE FUNCTION public.redeem_beta_code(p_code text, p_org uuid) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = public, pg_temp AS $$
DECLARE
  v_user uuid := auth.uid();
  v_service boolean := auth.role() = 'service_role';
  v_code text := btrim(coalesce(p_code, ''));
  v_row public.beta_codes;
  v_limits record;
  v_failures integer;
  v_key text;
BEGIN
  IF v_user IS NULL AND NOT v_service THEN
    RAISE EXCEPTION 'Not signed in' USING ERRCODE = '42501';
  END IF;
  IF p_org IS NULL OR NOT EXISTS (SELECT 1 FROM public.organizations o
                                  WHERE o.id = p_org AND o.sync_deleted_at IS NULL) THEN
    RAISE EXCEPTION 'Unknown organisation' USING ERRCODE = '42501';
  END IF;
  -- Only for the caller's own club with the right, or any club for the operators.
  IF NOT (quorvel.is_system_administrator()
          OR (p_org IN (SELECT quorvel.my_organization_ids()) AND quorvel.may_manage_beta(p_org))) THEN
    RAISE EXCEPTION 'Not allowed' USING ERRCODE = '42501';
  END IF;

  IF NOT v_service THEN
    -- One account's attempts run one after the other, so parallel calls cannot pass the limit.
    PERFORM pg_advisory_xact_lock(hashtextextended('beta_redeem:' || v_user::text, 0));
    SELECT * INTO v_limits FROM quorvel.beta_redeem_limits();
    DELETE FROM quorvel.beta_redeem_failures WHERE failed_at < now() - v_limits.window_length;
    SELECT count(*) INTO v_failures FROM quorvel.beta_redeem_failures
      WHERE user_id = v_user AND failed_at >= now() - v_limits.window_length;
    IF v_failures >= v_limits.max_failures THEN
      RETURN jsonb_build_object('success', false, 'message', 'Too many attempts. Please try again later.',
                                'feature_key', NULL);
    END IF;
  END IF;

  IF v_code ~ '^[0-9]{6}$' THEN
    SELECT * INTO v_row FROM public.beta_codes WHERE code = v_code FOR UPDATE;
  END IF;
  IF v_row.id IS NULL OR NOT v_row.is_active OR (v_row.valid_until IS NOT NULL AND v_row.valid_until < now())
     OR v_row.seats_used >= v_row.max_seats THEN
    IF NOT v_service THEN
      INSERT INTO quorvel.beta_redeem_failures (user_id) VALUES (v_user);
    END IF;
    RETURN jsonb_build_object('success', false, 'feature_key', NULL, 'message',
      CASE WHEN v_row.id IS NULL THEN 'Invalid code.'
           WHEN NOT v_row.is_active THEN 'This code is no longer active.'
           WHEN v_row.valid_until IS NOT NULL AND v_row.valid_until < now() THEN 'This code has expired.'
           ELSE 'This code has no seats left.' END);
  END IF;

  FOREACH v_key IN ARRAY (SELECT array_agg(DISTINCT btrim(k)) FROM unnest(string_to_array(v_row.feature_key, ',')) k
                          WHERE btrim(k) <> '') LOOP
    INSERT INTO public.org_beta_features (organization_id, feature_key, enabled, beta_code_id, redeemed_at)
    VALUES (p_org, v_key, true, v_row.id, now())
    ON CONFLICT (organization_id, feature_key) DO UPDATE
      SET enabled = true, beta_code_id = EXCLUDED.beta_code_id, redeemed_at = now(), sync_deleted_at = NULL;
  END LOOP;
  UPDATE public.beta_codes SET seats_used = seats_used + 1 WHERE id = v_row.id;
  RETURN jsonb_build_object('success', true, 'message', 'Code redeemed.', 'feature_key', v_row.feature_key);
END
$$;

REVOKE ALL ON FUNCTION public.redeem_beta_code(p_code text, p_org uuid) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.redeem_beta_code(p_code text, p_org uuid) TO authenticated, service_role;
