-- Service-wide maintenance mode: the one state row every application watches, the administrator
-- unlock with a 6-digit access code, and who may switch it.
--
-- Only a hash of the access code is kept (pgcrypto's crypt with a bcrypt salt), in a table the
-- API roles cannot read. Failed unlock attempts are limited per installation id, per signed-in
-- account and for the whole service: the installation id is chosen by the client, so on its own
-- it would limit nothing.

CREATE TABLE public.app_maintenance_state (
  id integer PRIMARY KEY CHECK (id = 1),
  enabled boolean NOT NULL DEFAULT false,
  title text NOT NULL DEFAULT '',
  message text NOT NULL DEFAULT '',
  bypass_code_configured boolean NOT NULL DEFAULT false,
  updated_at timestamptz NOT NULL DEFAULT now()
);
INSERT INTO public.app_maintenance_state (id) VALUES (1);

ALTER TABLE public.app_maintenance_state ENABLE ROW LEVEL SECURITY;
REVOKE INSERT, UPDATE, DELETE, TRUNCATE ON public.app_maintenance_state FROM anon, authenticated;
CREATE POLICY app_maintenance_state_read ON public.app_maintenance_state
  FOR SELECT TO anon, authenticated USING (true);
ALTER PUBLICATION supabase_realtime ADD TABLE public.app_maintenance_state;

-- The operators of the service. Club administrators manage their club; switching the whole
-- service is for these accounts (and the service role) only. Filled by the operators directly.
CREATE TABLE quorvel.system_administrators (
  user_id uuid PRIMARY KEY,
  created_at timestamptz NOT NULL DEFAULT now()
);
REVOKE ALL ON quorvel.system_administrators FROM PUBLIC, anon, authenticated;

CREATE OR REPLACE FUNCTION quorvel.is_system_administrator() RETURNS boolean
LANGUAGE sql STABLE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
  SELECT auth.role() = 'service_role'
      OR (auth.uid() IS NOT NULL AND EXISTS (SELECT 1 FROM quorvel.system_administrators a WHERE a.user_id = auth.uid()))
$$;

CREATE TABLE quorvel.maintenance_bypass_secret (
  id integer PRIMARY KEY CHECK (id = 1),
  code_hash text NOT NULL,
  set_at timestamptz NOT NULL DEFAULT now()
);
REVOKE ALL ON quorvel.maintenance_bypass_secret FROM PUBLIC, anon, authenticated;

-- One counter per limited scope: 'client' (installation id), 'account' (auth user) and
-- 'global' (key '*'). A window starts with its first failure.
CREATE TABLE quorvel.maintenance_bypass_attempts (
  scope text NOT NULL CHECK (scope IN ('client', 'account', 'global')),
  key text NOT NULL,
  failures integer NOT NULL DEFAULT 0,
  window_started_at timestamptz NOT NULL DEFAULT now(),
  locked_until timestamptz,
  PRIMARY KEY (scope, key)
);
REVOKE ALL ON quorvel.maintenance_bypass_attempts FROM PUBLIC, anon, authenticated;

-- Limits: (failures within the window before a lock, window, lock length).
CREATE OR REPLACE FUNCTION quorvel.maintenance_bypass_limit(p_scope text, OUT max_failures integer,
                                                            OUT window_length interval, OUT lock_length interval)
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE p_scope WHEN 'global' THEN 30 ELSE 5 END,
         interval '15 minutes',
         interval '15 minutes'
$$;

CREATE OR REPLACE FUNCTION public.verify_maintenance_bypass(p_code text, p_client_id text) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_now timestamptz := clock_timestamp();
  v_keys text[][];
  v_scope text;
  v_key text;
  v_row quorvel.maintenance_bypass_attempts;
  v_limit record;
  v_locked_until timestamptz;
  v_remaining integer;
  v_hash text;
  v_client text := left(coalesce(btrim(p_client_id), ''), 64);
  v_code text := btrim(coalesce(p_code, ''));
  i integer;
BEGIN
  -- Every scope this call counts against; an empty client id still counts globally.
  v_keys := ARRAY[ARRAY['global', '*']];
  IF v_client <> '' THEN
    v_keys := v_keys || ARRAY[ARRAY['client', v_client]];
  END IF;
  IF auth.uid() IS NOT NULL THEN
    v_keys := v_keys || ARRAY[ARRAY['account', auth.uid()::text]];
  END IF;

  -- Serialise attempts so that parallel calls cannot slip past the counters.
  PERFORM pg_advisory_xact_lock(hashtext('quorvel.verify_maintenance_bypass'));

  FOR i IN 1 .. array_length(v_keys, 1) LOOP
    SELECT * INTO v_row FROM quorvel.maintenance_bypass_attempts WHERE scope = v_keys[i][1] AND key = v_keys[i][2];
    IF FOUND AND v_row.locked_until IS NOT NULL AND v_row.locked_until > v_now THEN
      v_locked_until := greatest(coalesce(v_locked_until, v_row.locked_until), v_row.locked_until);
    END IF;
  END LOOP;
  IF v_locked_until IS NOT NULL THEN
    RETURN jsonb_build_object('success', false, 'locked', true,
      'retryAfterSeconds', ceil(extract(epoch FROM v_locked_until - v_now))::integer,
      'remainingAttempts', 0, 'message', 'Too many attempts');
  END IF;

  SELECT code_hash INTO v_hash FROM quorvel.maintenance_bypass_secret WHERE id = 1;
  IF v_hash IS NOT NULL AND v_code ~ '^[0-9]{6}$' AND extensions.crypt(v_code, v_hash) = v_hash THEN
    DELETE FROM quorvel.maintenance_bypass_attempts
      WHERE (scope, key) IN (SELECT v_keys[j][1], v_keys[j][2] FROM generate_series(1, array_length(v_keys, 1)) j)
        AND scope <> 'global';
    RETURN jsonb_build_object('success', true, 'locked', false, 'retryAfterSeconds', NULL,
      'remainingAttempts', NULL, 'message', 'Unlocked');
  END IF;

  -- A failure counts against every scope; the smallest remainder is reported.
  v_remaining := NULL;
  FOR i IN 1 .. array_length(v_keys, 1) LOOP
    v_scope := v_keys[i][1];
    v_key := v_keys[i][2];
    SELECT * INTO v_limit FROM quorvel.maintenance_bypass_limit(v_scope);
    INSERT INTO quorvel.maintenance_bypass_attempts AS a (scope, key, failures, window_started_at)
      VALUES (v_scope, v_key, 1, v_now)
      ON CONFLICT (scope, key) DO UPDATE SET
        failures = CASE WHEN a.window_started_at + v_limit.window_length < v_now
                          OR (a.locked_until IS NOT NULL AND a.locked_until <= v_now) THEN 1
                        ELSE a.failures + 1 END,
        window_started_at = CASE WHEN a.window_started_at + v_limit.window_length < v_now
                                   OR (a.locked_until IS NOT NULL AND a.locked_until <= v_now) THEN v_now
                                 ELSE a.window_started_at END,
        locked_until = NULL
      RETURNING * INTO v_row;
    IF v_row.failures >= v_limit.max_failures THEN
      UPDATE quorvel.maintenance_bypass_attempts SET locked_until = v_now + v_limit.lock_length
        WHERE scope = v_scope AND key = v_key;
      v_locked_until := greatest(coalesce(v_locked_until, v_now + v_limit.lock_length), v_now + v_limit.lock_length);
    END IF;
    -- Only the caller's own scopes say how many tries are left; the global budget stays unseen.
    IF v_scope <> 'global' THEN
      v_remaining := least(coalesce(v_remaining, v_limit.max_failures - v_row.failures),
                           v_limit.max_failures - v_row.failures);
    END IF;
  END LOOP;

  IF v_locked_until IS NOT NULL THEN
    RETURN jsonb_build_object('success', false, 'locked', true,
      'retryAfterSeconds', ceil(extract(epoch FROM v_locked_until - v_now))::integer,
      'remainingAttempts', 0, 'message', 'Too many attempts');
  END IF;
  RETURN jsonb_build_object('success', false, 'locked', false, 'retryAfterSeconds', NULL,
    'remainingAttempts', greatest(coalesce(v_remaining, 0), 0), 'message', 'Wrong code');
END
$$;

-- Switches maintenance and its texts; a new code (6 digits) replaces the stored hash, the empty
-- text removes it, null keeps it. Administrators of the service only.
CREATE OR REPLACE FUNCTION public.admin_set_maintenance_state(p_enabled boolean, p_title text, p_message text,
                                                              p_new_code text DEFAULT NULL) RETURNS jsonb
LANGUAGE plpgsql VOLATILE SECURITY DEFINER SET search_path = quorvel, pg_temp AS $$
DECLARE
  v_state public.app_maintenance_state;
  v_code text := btrim(p_new_code);
BEGIN
  IF NOT quorvel.is_system_administrator() THEN
    RAISE EXCEPTION 'permission denied for maintenance mode' USING ERRCODE = '42501';
  END IF;
  IF v_code IS NOT NULL AND v_code <> '' AND v_code !~ '^[0-9]{6}$' THEN
    RAISE EXCEPTION 'the maintenance code must have 6 digits' USING ERRCODE = '22023';
  END IF;
  IF v_code = '' THEN
    DELETE FROM quorvel.maintenance_bypass_secret WHERE id = 1;
  ELSIF v_code IS NOT NULL THEN
    INSERT INTO quorvel.maintenance_bypass_secret (id, code_hash, set_at)
      VALUES (1, extensions.crypt(v_code, extensions.gen_salt('bf', 8)), now())
      ON CONFLICT (id) DO UPDATE SET code_hash = excluded.code_hash, set_at = excluded.set_at;
    -- A new code starts with clean counters.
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
  RETURN to_jsonb(v_state);
END
$$;

REVOKE ALL ON FUNCTION public.admin_set_maintenance_state(boolean, text, text, text) FROM PUBLIC, anon;
GRANT EXECUTE ON FUNCTION public.admin_set_maintenance_state(boolean, text, text, text) TO authenticated, service_role;
GRANT EXECUTE ON FUNCTION public.verify_maintenance_bypass(text, text) TO anon, authenticated, service_role;
