-- Users, sessions and refresh tokens of the auth endpoints, plus the claim helpers that
-- row-level rules use.
CREATE SCHEMA IF NOT EXISTS auth AUTHORIZATION auth_admin;

GRANT USAGE ON SCHEMA auth TO anon, authenticated, service_role;

CREATE TABLE auth.users (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  aud text NOT NULL DEFAULT 'authenticated',
  role text NOT NULL DEFAULT 'authenticated',
  email text UNIQUE,
  phone text UNIQUE,
  encrypted_password text,
  email_confirmed_at timestamptz,
  phone_confirmed_at timestamptz,
  last_sign_in_at timestamptz,
  raw_app_meta_data jsonb NOT NULL DEFAULT '{}'::jsonb,
  raw_user_meta_data jsonb NOT NULL DEFAULT '{}'::jsonb,
  banned_until timestamptz,
  is_anonymous boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now(),
  CONSTRAINT users_email_lower CHECK (email = lower(email))
);

CREATE TABLE auth.sessions (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX sessions_user_id_idx ON auth.sessions (user_id);

-- Only SHA-256 hashes of refresh tokens are kept; a database dump does not hand out sessions.
CREATE TABLE auth.refresh_tokens (
  id bigserial PRIMARY KEY,
  token_hash text NOT NULL UNIQUE,
  parent_hash text,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  session_id uuid NOT NULL REFERENCES auth.sessions (id) ON DELETE CASCADE,
  revoked boolean NOT NULL DEFAULT false,
  created_at timestamptz NOT NULL DEFAULT now(),
  updated_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX refresh_tokens_session_idx ON auth.refresh_tokens (session_id);

-- Recovery and sign-up codes, hashed as well.
CREATE TABLE auth.one_time_tokens (
  id bigserial PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  token_type text NOT NULL,
  token_hash text NOT NULL,
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX one_time_tokens_user_idx ON auth.one_time_tokens (user_id, token_type);

-- Password attempts, per account and per client address. Kept in the database so that several
-- gateways share the limits.
CREATE TABLE auth.password_attempts (
  id bigserial PRIMARY KEY,
  subject text NOT NULL,
  succeeded boolean NOT NULL,
  attempted_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX password_attempts_subject_idx ON auth.password_attempts (subject, attempted_at);

ALTER TABLE auth.users OWNER TO auth_admin;

ALTER TABLE auth.sessions OWNER TO auth_admin;

ALTER TABLE auth.refresh_tokens OWNER TO auth_admin;

ALTER TABLE auth.one_time_tokens OWNER TO auth_admin;

ALTER TABLE auth.password_attempts OWNER TO auth_admin;

ALTER SEQUENCE auth.refresh_tokens_id_seq OWNER TO auth_admin;

ALTER SEQUENCE auth.one_time_tokens_id_seq OWNER TO auth_admin;

ALTER SEQUENCE auth.password_attempts_id_seq OWNER TO auth_admin;
