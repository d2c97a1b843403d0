-- A member's device follows its rights live: changes of role assignments and of role rights go out
-- on the realtime feed as well (roles already do). The feed sends a change only to subscribers
-- whose own read rules let them read the row, so a member of another club hears nothing of them;
-- a revoked assignment stays as a tombstone, an update that the club's members may still read.
ALTER PUBLICATION supabase_realtime ADD TABLE public.member_roles, public.role_permissions;
