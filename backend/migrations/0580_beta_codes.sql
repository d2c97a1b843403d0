-- Beta codes: six-digit codes that unlock beta features for a club. The operators of the service
-- (system administrators) create and hand them out, answer the clubs' requests for one, and may
-- assign a code to a club directly; a club member who manages the club's beta features redeems a
-- code through redeem_beta_code, which is rate-limited per account so that codes cannot be guessed.

-- A feature value: one key, "all", or several keys joined with ",".
CREATE OR REPLACE FUNCTION quorvel.is_beta_feature_value(p_value text) RETURNS boolean
LANGUAGE sql IMMUTABLE AS $$
  SELECT p_value IS NOT NULL AND char_length(p_value) <= 300 AND p_value ~ '^[a-z0-9_]{1,64}(,[a-z0-9_]{1,64})*$'
$$;

CREATE TABLE public.beta_codes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  code text NOT NULL CHECK (code ~ '^[0-9]{6}$'),
  feature_key text NOT NULL CHECK (quorvel.is_beta_feature_value(feature_key)),
  description text NOT NULL DEFAULT '' CHECK (char_length(description) <= 500),
  max_seats integer NOT NULL DEFAULT 1 CHECK (max_seats BETWEEN 1 AND 100000),
  seats_used integer NOT NULL DEFAULT 0 CHECK (seats_used >= 0),
  is_active boolean NOT NULL DEFAULT true,
  valid_until timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  -- The console draws codes at random and draws again on this conflict.
  CONSTRAINT beta_codes_code_key UNIQUE (code)
);
ALTER TABLE public.beta_codes ENABLE ROW LEVEL SECURITY;
-- One rule per command: a rule for all commands would also tax every read.
CREATE POLICY beta_codes_system_admin_read ON public.beta_codes FOR SELECT
  USING ((SELECT quorvel.is_system_administrator()));
CREATE POLICY beta_codes_system_admin_insert ON public.beta_codes FOR INSERT
  WITH CHECK ((SELECT quorvel.is_system_administrator()));
CREATE POLICY beta_codes_system_admin_update ON public.beta_codes FOR UPDATE
  USING ((SELECT quorvel.is_system_administrator()))
  WITH CHECK ((SELECT quorvel.is_system_administrator()));
CREATE POLICY beta_codes_system_admin_delete ON public.beta_codes FOR DELETE
  USING ((SELECT quorvel.is_system_administrator()));
-- The seats in use are counted by redeeming only.
REVOKE INSERT, UPDATE ON public.beta_codes FROM anon, authenticated;
GRANT INSERT (code, feature_key, description, max_seats, is_active, valid_until, updated_at),
      UPDATE (code, feature_key, description, max_seats, is_active, valid_until, updated_at)
  ON public.beta_codes TO authenticated;

CREATE TABLE public.beta_code_requests (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  organization_id uuid NOT NULL REFERENCES public.organizations (id) ON DELETE CASCADE,
  requested_by uuid REFERENCES public.members (id) ON DELETE SET NULL,
  status text NOT NULL DEFAULT 'pending' CHECK (status IN ('pending', 'approved', 'rejected')),
  rejection_reason text CHECK (char_length(rejection_reason) <= 500),
  beta_code_id uuid REFERENCES public.beta_codes (id) ON DELETE SET NULL,
  handled_at timestamptz,
  created_at timestamptz NOT NULL DEFAULT now(),
  -- The club's screen reads at most one request.
  CONSTRAINT beta_code_requests_one_per_org UNIQUE (organization_id)
);
ALTER TABLE public.beta_code_requests ENABLE ROW LEVEL SECURITY;

CREATE OR REPLACE FUNCTION quorvel.may_manage_beta(p_organization_id uuid) RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
  SELECT quorvel.has_any_permission(p_organization_id, ARRAY['settings_manage_beta',
                                                             'settings_manage_organization_data'])
$$;
REVOKE EXECUTE ON FUNCTION quorvel.may_manage_beta(uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION quorvel.may_manage_beta(uuid) TO authenticated, service_role;

CREATE POLICY beta_code_requests_read ON public.beta_code_requests FOR SELECT
  USING ((SELECT quorvel.is_system_administrator())
         OR (organization_id IN (SELECT quorvel.my_organization_ids()) AND quorvel.may_manage_beta(organization_id)));
-- A club asks for itself, pending, in its own member's name (or none).
CREATE POLICY beta_code_requests_insert ON public.beta_code_requests FOR INSERT
  WITH CHECK (organization_id IN (SELECT quorvel.my_organization_ids())
              AND quorvel.may_manage_beta(organization_id)
              AND (requested_by IS NULL OR requested_by IN (SELECT quorvel.my_member_ids())));
CREATE POLICY beta_code_requests_answer ON public.beta_code_requests FOR UPDATE
  USING ((SELECT quorvel.is_system_administrator()))
  WITH CHECK ((SELECT quorvel.is_system_administrator()));
CREATE POLICY beta_code_requests_remove ON public.beta_code_requests FOR DELETE
  USING ((SELECT quorvel.is_system_administrator()));
REVOKE INSERT, UPDATE ON public.beta_code_requests FROM anon, authenticated;
GRANT INSERT (organization_id, requested_by) ON public.beta_code_requests TO authenticated;
GRANT UPDATE (status, rejection_reason, beta_code_id, handled_at) ON public.beta_code_requests TO authenticated;

-- The club's unlocked features name their code and when they were unlocked.
ALTER TABLE public.org_beta_features
  ADD COLUMN beta_code_id uuid REFERENCES public.beta_codes (id) ON DELETE SET NULL,
  ADD COLUMN redeemed_at timestamptz NOT NULL DEFAULT now();
CREATE POLICY org_beta_features_system_admin_read ON public.org_beta_features FOR SELECT
  USING ((SELECT quorvel.is_system_administrator()));
-- Members who manage the club's beta features switch them; rows come and go only by redeeming.
CREATE POLICY org_beta_features_switch ON public.org_beta_features FOR UPDATE
  USING (organization_id IN (SELECT quorvel.my_organization_ids()) AND quorvel.may_manage_beta(organization_id))
  WITH CHECK (organization_id IN (SELECT quorvel.my_organization_ids())
              AND quorvel.may_manage_beta(organization_id));
REVOKE INSERT, UPDATE, DELETE ON public.org_beta_features FROM anon, authenticated;
GRANT UPDATE (enabled, updated_at) ON public.org_beta_features TO authenticated;

-- The console picks the club of a code from every club.
CREATE POLICY organizations_system_admin_read ON public.organizations FOR SELECT
  USING ((SELECT quorvel.is_system_administrator()));

-- Failed redemptions per account; the window is short and the table stays small.
CREATE TABLE quorvel.beta_redeem_failures (
  user_id uuid NOT NULL,
  failed_at timestamptz NOT NULL DEFAULT now()
);
CREATE INDEX beta_redeem_failures_user_idx ON quorvel.beta_redeem_failures (user_id, failed_at);
REVOKE ALL ON quorvel.beta_redeem_failures FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION quorvel.beta_redeem_limits(OUT max_failures integer, OUT window_length interval)
LANGUAGE sql IMMUTABLE AS $$
  SELECT 5, interval '15 minutes'
$$;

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
REVOKE EXECUTE ON FUNCTION public.redeem_beta_code(text, uuid) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.redeem_beta_code(text, uuid) TO authenticated, service_role;
