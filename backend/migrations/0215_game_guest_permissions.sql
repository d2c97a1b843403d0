-- Guest rights in single games. An invite code carries the rights it grants; a guest's access row
-- names the member who redeemed it. Both can be switched off without deleting them.
ALTER TABLE public.game_invite_codes
  ADD COLUMN IF NOT EXISTS is_active boolean NOT NULL DEFAULT true,
  ADD COLUMN IF NOT EXISTS permissions jsonb NOT NULL DEFAULT '{}'::jsonb
    CHECK (jsonb_typeof(permissions) = 'object');

ALTER TABLE public.game_guest_access
  ADD COLUMN IF NOT EXISTS member_id uuid REFERENCES public.members (id) ON DELETE CASCADE,
  ADD COLUMN IF NOT EXISTS is_active boolean NOT NULL DEFAULT true;

CREATE INDEX IF NOT EXISTS game_guest_access_member_idx ON public.game_guest_access (member_id, game_id)
  WHERE sync_deleted_at IS NULL;
