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

ALTER PUBLICATION supabase_realtime ADD TABLE public.app_maintenance_state;

-- The operators of the service. Club administrators manage their club; switching the whole
-- service is for these accounts (and the service role) only. Filled by the operators directly.
CREATE TABLE quorvel.system_administrators (
  user_id uuid PRIMARY KEY,
  created_at timestamptz NOT NULL DEFAULT now()
);

REVOKE ALL ON quorvel.system_administrators FROM PUBLIC, anon, authenticated;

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
