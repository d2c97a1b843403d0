-- Limits that slow a guesser without locking out anyone else: refresh tokens remember the client
-- that rotated to them (a retry within the reuse interval must come from that client), and wrong
-- maintenance codes delay further tries of the same account and address only, growing with each
-- failure, instead of locking the code for the whole service.
ALTER TABLE auth.refresh_tokens ADD COLUMN IF NOT EXISTS client_hash text;

-- One row per try, kept for the operators; the back-off reads the failures of one pair.
CREATE TABLE quorvel.maintenance_bypass_tries (
  id bigserial PRIMARY KEY,
  account text NOT NULL,
  address text NOT NULL,
  client_id text NOT NULL,
  succeeded boolean NOT NULL,
  attempted_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE INDEX maintenance_bypass_tries_pair_idx ON quorvel.maintenance_bypass_tries (account, address, attempted_at);

REVOKE ALL ON quorvel.maintenance_bypass_tries FROM PUBLIC, anon, authenticated;
