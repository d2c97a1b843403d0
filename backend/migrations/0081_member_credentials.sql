-- Password checks of the server functions "verify-member" and "login-member", with failed attempts
-- limited per account, per calling address and per signed-in requester. The client's own lockout
-- is a courtesy; this is the protection. Nothing here stores or returns a password.
CREATE TABLE quorvel.credential_attempts (
  attempt_key text PRIMARY KEY,
  failures integer NOT NULL DEFAULT 0,
  last_failure_at timestamptz,
  locked_until timestamptz
);

REVOKE ALL ON quorvel.credential_attempts FROM PUBLIC, anon, authenticated;
