CREATE OR REPLACE FUNCTION public.verify_maintenance_bypass(p_code text, p_client_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_now timestamptz := clock_timestamp();
  v_account text := coalesce(auth.uid()::text, 'anonymous');
  v_address text := left(quorvel.request_address(), 64);
  v_client text := left(coalesce(btrim(p_client_id), ''), 64);
  v_code text := btrim(coalesce(p_code, ''));
  v_limits record;
  v_failures integer;
  v_last timestamptz;
  v_wait interval;
  v_hash text;
  v_set_at timestamptz;
BEGIN
  SELECT * INTO v_limits FROM quorvel.maintenance_bypass_backoff();
  SELECT code_hash, set_at INTO v_hash, v_set_at FROM quorvel.maintenance_bypass_secret WHERE id = 1;
  -- Serialise the tries of one pair so that parallel calls cannot slip past the delay.
  PERFORM pg_advisory_xact_lock(hashtext('quorvel.verify_maintenance_bypass:' || v_account || '|' || v_address));

  SELECT count(*), max(t.attempted_at) INTO v_failures, v_last
  FROM quorvel.maintenance_bypass_tries t
  WHERE t.account = v_account AND t.address = v_address AND NOT t.succeeded
    -- A new code starts with a clean slate.
    AND t.attempted_at > greatest(v_now - v_limits.memory, coalesce(v_set_at, '-infinity'),
                                  coalesce((SELECT max(s.attempted_at) FROM quorvel.maintenance_bypass_tries s
                                            WHERE s.account = v_account AND s.address = v_address AND s.succeeded),
                                           '-infinity'));
  IF v_failures >= v_limits.free_failures THEN
    v_wait := least(v_limits.base_delay * power(2, least(v_failures - v_limits.free_failures, 30)), v_limits.max_delay)
              - (v_now - v_last);
    IF v_wait > interval '0' THEN
      RETURN jsonb_build_object('success', false, 'locked', true,
        'retryAfterSeconds', ceil(extract(epoch FROM v_wait))::integer,
        'remainingAttempts', 0, 'message', 'Too many attempts');
    END IF;
  END IF;

  IF v_hash IS NOT NULL AND v_code ~ '^[0-9]{6}$' AND extensions.crypt(v_code, v_hash) = v_hash THEN
    INSERT INTO quorvel.maintenance_bypass_tries (account, address, client_id, succeeded, attempted_at)
      VALUES (v_account, v_address, v_client, true, v_now);
    RETURN jsonb_build_object('success', true, 'locked', false, 'retryAfterSeconds', NULL,
      'remainingAttempts', NULL, 'message', 'Unlocked');
  END IF;

  INSERT INTO quorvel.maintenance_bypass_tries (account, address, client_id, succeeded, attempted_at)
    VALUES (v_account, v_address, v_client, false, v_now);
  v_failures := v_failures + 1;
  IF v_failures >= v_limits.free_failures THEN
    RETURN jsonb_build_object('success', false, 'locked', true,
      'retryAfterSeconds',
        ceil(extract(epoch FROM least(v_limits.base_delay * power(2, least(v_failures - v_limits.free_failures, 30)),
                                      v_limits.max_delay)))::integer,
      'remainingAttempts', 0, 'message', 'Too many attempts');
  END IF;
  RETURN jsonb_build_object('success', false, 'locked', false, 'retryAfterSeconds', NULL,
    'remainingAttempts', v_limits.free_failures - v_failures, 'message', 'Wrong code');
END
$$;

REVOKE ALL ON FUNCTION public.verify_maintenance_bypass(p_code text, p_client_id text) FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION public.verify_maintenance_bypass(p_code text, p_client_id text) TO PUBLIC, anon, authenticated, service_role;
