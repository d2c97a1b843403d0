-- Requests from the app's "Contact & Support" form to the service's operators. There is no mail
-- delivery here: the request is written to quorvel.outgoing_messages for the operators' address
-- (the setting quorvel.support_address), which `scripts/backend messages` prints.
--
-- The sender is the signed-in account (auth.uid()); the form's organisation and member number are
-- passed on as the user gave them, beside what the backend knows of the account, so an operator
-- never takes a typed claim for a verified one. Each account sends at most ten requests an hour.
CREATE TABLE quorvel.support_requests (
  id bigserial PRIMARY KEY,
  user_id uuid NOT NULL REFERENCES auth.users (id) ON DELETE CASCADE,
  request_type text NOT NULL CHECK (request_type IN ('contact', 'support')),
  created_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX support_requests_user_idx ON quorvel.support_requests (user_id, created_at);

REVOKE ALL ON quorvel.support_requests FROM PUBLIC, anon, authenticated;

REVOKE ALL ON SEQUENCE quorvel.support_requests_id_seq FROM PUBLIC, anon, authenticated;
