CREATE TABLE quorvel.private_account_lookups (
  id bigserial PRIMARY KEY,
  user_id uuid NOT NULL,
  looked_up_at timestamptz NOT NULL DEFAULT now()
);

CREATE INDEX private_account_lookups_user_idx ON quorvel.private_account_lookups (user_id, looked_up_at);

REVOKE ALL ON quorvel.private_account_lookups FROM PUBLIC;

REVOKE ALL ON SEQUENCE quorvel.private_account_lookups_id_seq FROM PUBLIC;
