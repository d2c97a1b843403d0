-- Role assignments, role rights, home-map coordinates and live locations are deleted softly, like
-- the other mirrored tables, so a device's delta learns of a removal instead of waiting for the
-- next full copy. Every rule and procedure that decides rights or answers with these rows ignores
-- the tombstones.

CREATE INDEX IF NOT EXISTS member_roles_member_idx ON public.member_roles (member_id) WHERE sync_deleted_at IS NULL;

CREATE INDEX IF NOT EXISTS role_permissions_role_idx ON public.role_permissions (role_id) WHERE sync_deleted_at IS NULL;
