-- Beta codes: six-digit codes that unlock beta features for a club. The operators of the service
-- (system administrators) create and hand them out, answer the clubs' requests for one, and may
-- assign a code to a club directly; a club member who manages the club's beta features redeems a
-- code through redeem_beta_code, which is rate-limited per account so that codes cannot be guessed.

-- The feature keys' check, which the tables below use.
\ir ../schema/functions/beta/quorvel.is_beta_feature_value.sql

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

REVOKE INSERT, UPDATE ON public.beta_code_requests FROM anon, authenticated;

GRANT INSERT (organization_id, requested_by) ON public.beta_code_requests TO authenticated;

GRANT UPDATE (status, rejection_reason, beta_code_id, handled_at) ON public.beta_code_requests TO authenticated;

-- The club's unlocked features name their code and when they were unlocked.
ALTER TABLE public.org_beta_features
  ADD COLUMN beta_code_id uuid REFERENCES public.beta_codes (id) ON DELETE SET NULL,
  ADD COLUMN redeemed_at timestamptz NOT NULL DEFAULT now();

REVOKE INSERT, UPDATE, DELETE ON public.org_beta_features FROM anon, authenticated;

GRANT UPDATE (enabled, updated_at) ON public.org_beta_features TO authenticated;

-- Failed redemptions per account; the window is short and the table stays small.
CREATE TABLE quorvel.beta_redeem_failures (
  user_id uuid NOT NULL,
  failed_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX beta_redeem_failures_user_idx ON quorvel.beta_redeem_failures (user_id, failed_at);

REVOKE ALL ON quorvel.beta_redeem_failures FROM PUBLIC, anon, authenticated;
