-- Guest access of private accounts to single games: invite codes the staff hand out, direct
-- invitations of one private account, and the accesses both give. Every change of an access goes
-- through the procedures below, which take the acting account from the session; the code rows
-- themselves are written by the staff of the game over REST under the rules below. Codes are
-- secrets: only the staff read them, and a guest reads only the code rows of its own accesses.

-- ---------------------------------------------------------------------------------------------
-- Columns.
ALTER TABLE public.game_invite_codes
  ADD COLUMN IF NOT EXISTS max_uses integer NOT NULL DEFAULT 1 CHECK (max_uses BETWEEN 1 AND 10000),
  ADD COLUMN IF NOT EXISTS uses_count integer NOT NULL DEFAULT 0 CHECK (uses_count >= 0),
  ADD COLUMN IF NOT EXISTS is_direct_invitation boolean NOT NULL DEFAULT false,
  ADD CONSTRAINT game_invite_codes_code_length CHECK (char_length(code) BETWEEN 1 AND 64);

ALTER TABLE public.game_guest_access
  ADD COLUMN IF NOT EXISTS joined_at timestamptz NOT NULL DEFAULT now();

-- One live access per guest and game; leaving and revoking switch it off instead of adding rows.
CREATE UNIQUE INDEX IF NOT EXISTS game_guest_access_one_per_member ON public.game_guest_access (game_id, member_id)
  WHERE sync_deleted_at IS NULL AND member_id IS NOT NULL;

-- The invitation names the member it is for as the client reads it.
ALTER TABLE public.game_member_invitations RENAME COLUMN member_id TO invited_member_id;

ALTER TABLE public.game_member_invitations
  RENAME CONSTRAINT game_member_invitations_member_id_fkey TO game_member_invitations_invited_member_id_fkey;

ALTER TABLE public.game_member_invitations DROP CONSTRAINT game_member_invitations_status_check;

ALTER TABLE public.game_member_invitations
  ADD CONSTRAINT game_member_invitations_status_check
    CHECK (status IN ('pending', 'accepted', 'declined', 'revoked', 'expired')),
  ADD COLUMN IF NOT EXISTS invite_code_id uuid
    CONSTRAINT game_member_invitations_invite_code_id_fkey REFERENCES public.game_invite_codes (id) ON DELETE SET NULL,
  ADD COLUMN IF NOT EXISTS message text CHECK (char_length(message) <= 500),
  ADD COLUMN IF NOT EXISTS expires_at timestamptz,
  ADD COLUMN IF NOT EXISTS accepted_at timestamptz,
  ADD COLUMN IF NOT EXISTS declined_at timestamptz,
  ADD COLUMN IF NOT EXISTS revoked_at timestamptz;

CREATE INDEX IF NOT EXISTS game_member_invitations_invited_idx ON public.game_member_invitations (invited_member_id)
  WHERE sync_deleted_at IS NULL;

-- The uses are counted by redeeming only; the club and the author come from the game and session.
REVOKE INSERT, UPDATE ON public.game_invite_codes FROM anon, authenticated;

GRANT INSERT (game_id, code, max_uses, permissions), UPDATE (max_uses, permissions, is_active, updated_at)
  ON public.game_invite_codes TO authenticated;

REVOKE INSERT, UPDATE, DELETE ON public.game_guest_access FROM anon, authenticated;

REVOKE INSERT, UPDATE, DELETE ON public.game_member_invitations FROM anon, authenticated;

-- ---------------------------------------------------------------------------------------------
-- Helpers of the procedures.
CREATE TABLE quorvel.game_invite_redeem_failures (
  id bigserial PRIMARY KEY,
  user_id uuid NOT NULL,
  address text NOT NULL,
  failed_at timestamptz NOT NULL DEFAULT clock_timestamp()
);

CREATE INDEX game_invite_redeem_failures_user_idx ON quorvel.game_invite_redeem_failures (user_id, failed_at);

CREATE INDEX game_invite_redeem_failures_address_idx ON quorvel.game_invite_redeem_failures (address, failed_at);

REVOKE ALL ON quorvel.game_invite_redeem_failures FROM PUBLIC, anon, authenticated;
