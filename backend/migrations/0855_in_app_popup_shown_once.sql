-- The popup's poll: the member's newest unread rows not yet shown.
CREATE INDEX member_notifications_popup_idx ON public.member_notifications (member_id, created_at DESC)
  WHERE NOT in_app_push_sent AND NOT is_read AND sync_deleted_at IS NULL;
