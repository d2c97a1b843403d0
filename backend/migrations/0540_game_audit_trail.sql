-- The change history of a game: one row per insert, change, archive, restore and removal of the
-- game and of the rows that belong to it, written by triggers and read through
-- list_game_audit by members with the right "game_audit_view". The table lives outside the API
-- schema, so clients reach it only through the procedures below.
CREATE TABLE quorvel.game_audit_entries (
  seq bigserial PRIMARY KEY,
  id uuid NOT NULL DEFAULT gen_random_uuid() UNIQUE,
  game_id uuid NOT NULL,
  table_name text NOT NULL,
  operation text NOT NULL CHECK (operation IN ('INSERT', 'UPDATE', 'DELETE', 'ARCHIVE', 'RESTORE')),
  row_pk text,
  old_data jsonb,
  new_data jsonb,
  actor_user_id uuid,
  created_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE INDEX game_audit_entries_game ON quorvel.game_audit_entries (game_id, seq DESC);

CREATE INDEX game_audit_entries_row ON quorvel.game_audit_entries (table_name, row_pk, seq DESC);

REVOKE ALL ON quorvel.game_audit_entries FROM PUBLIC, anon, authenticated;

REVOKE ALL ON SEQUENCE quorvel.game_audit_entries_seq_seq FROM PUBLIC, anon, authenticated;
