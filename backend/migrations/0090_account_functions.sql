-- Server functions of the accounts: password reset by code, the password step after a QR sign-in,
-- registration of a club or a private account, member creation and password setting by a club's
-- administrator, the own contact data and its verified change, and member event notifications.
--
-- Each function is one procedure here, called by the gateway with the checked body; it answers
-- {"status", "body"} and, for refusals that must stay recorded (a wrong code counts as an
-- attempt), "keep": true. The caller is always auth.uid() of the verified token; body fields that
-- name a requester or an organisation are only checked against it.
--
-- Codes are six digits, stored as SHA-256 of the request id and the code, valid for 15 minutes and
-- good for five wrong tries. There is no mail or SMS delivery: every message a hosted project
-- would send is written to quorvel.outgoing_messages (`scripts/backend messages` prints them).
CREATE TABLE quorvel.outgoing_messages (
  id bigserial PRIMARY KEY,
  created_at timestamptz NOT NULL DEFAULT now(),
  channel text NOT NULL CHECK (channel IN ('email', 'sms', 'push')),
  recipient text NOT NULL,
  purpose text NOT NULL,
  body text NOT NULL
);

REVOKE ALL ON quorvel.outgoing_messages FROM PUBLIC, anon, authenticated;

REVOKE ALL ON SEQUENCE quorvel.outgoing_messages_id_seq FROM PUBLIC, anon, authenticated;

CREATE TABLE quorvel.password_reset_requests (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  identifier_key text NOT NULL,
  user_id uuid REFERENCES auth.users (id) ON DELETE CASCADE,
  channel text NOT NULL,
  code_hash text NOT NULL,
  address text,
  attempts integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  verified_at timestamptz,
  consumed_at timestamptz
);

CREATE INDEX password_reset_requests_identifier_idx ON quorvel.password_reset_requests (identifier_key, created_at);

CREATE INDEX password_reset_requests_address_idx ON quorvel.password_reset_requests (address, created_at);

CREATE TABLE quorvel.registration_requests (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  email text NOT NULL,
  phone text,
  channel text NOT NULL,
  password_hash text NOT NULL,
  code_hash text NOT NULL,
  address text,
  attempts integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  verified_at timestamptz,
  completed_at timestamptz
);

CREATE INDEX registration_requests_email_idx ON quorvel.registration_requests (email, created_at);

CREATE INDEX registration_requests_address_idx ON quorvel.registration_requests (address, created_at);

CREATE TABLE quorvel.contact_change_requests (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  contact_type text NOT NULL CHECK (contact_type IN ('email', 'sms')),
  requires_old boolean NOT NULL,
  old_code_hash text,
  old_verified_at timestamptz,
  new_contact text,
  new_code_hash text,
  attempts integer NOT NULL DEFAULT 0,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  completed_at timestamptz
);

CREATE INDEX contact_change_requests_user_idx ON quorvel.contact_change_requests (user_id, created_at);

REVOKE ALL ON quorvel.password_reset_requests, quorvel.registration_requests, quorvel.contact_change_requests
  FROM PUBLIC, anon, authenticated;

-- Private accounts all belong to this organisation.
INSERT INTO public.organizations (id, organization_id, name, abbreviation)
VALUES ('00000000-0000-0000-0000-000000000999', 'private', 'Private Konten', 'PRV')
ON CONFLICT (id) DO NOTHING;
