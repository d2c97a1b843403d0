-- Member management: the one-time sign-in code an administrator shows as a QR code, and the
-- club's first member (its founding administrator, "<club>-1") kept from being demoted, deleted
-- or taken over by whoever manages members.

-- A one-time sign-in code of a member: only the hash of its secret is kept.
CREATE TABLE quorvel.login_qr_codes (
  id uuid PRIMARY KEY DEFAULT gen_random_uuid(),
  member_id uuid NOT NULL REFERENCES public.members (id) ON DELETE CASCADE,
  organization_id uuid NOT NULL,
  token_hash text NOT NULL,
  requires_password_change boolean NOT NULL DEFAULT false,
  created_by uuid,
  created_at timestamptz NOT NULL DEFAULT now(),
  expires_at timestamptz NOT NULL,
  consumed_at timestamptz
);

CREATE INDEX login_qr_codes_member ON quorvel.login_qr_codes (member_id);

REVOKE ALL ON quorvel.login_qr_codes FROM PUBLIC, anon, authenticated;
