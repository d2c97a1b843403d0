-- The in-app popup's delivery mark. A device marks a row shown with a conditional update (only
-- while the row is unread and not shown yet), so of two devices of one member only one marks it.
-- The mark only ever goes from not shown to shown, and its time is the server's: a client can
-- neither take a popup back to show it again elsewhere nor date the delivery.
CREATE FUNCTION quorvel.member_notification_shown_once() RETURNS trigger
LANGUAGE plpgsql AS $$
BEGIN
  IF OLD.in_app_push_sent THEN
    NEW.in_app_push_sent := true;
    NEW.in_app_push_sent_at := OLD.in_app_push_sent_at;
  ELSIF NEW.in_app_push_sent THEN
    NEW.in_app_push_sent_at := now();
  ELSE
    NEW.in_app_push_sent_at := NULL;
  END IF;
  RETURN NEW;
END
$$;
REVOKE EXECUTE ON FUNCTION quorvel.member_notification_shown_once() FROM PUBLIC, anon, authenticated;
CREATE TRIGGER member_notifications_shown_once BEFORE UPDATE ON public.member_notifications
  FOR EACH ROW EXECUTE FUNCTION quorvel.member_notification_shown_once();

-- The popup's poll: the member's newest unread rows not yet shown.
CREATE INDEX member_notifications_popup_idx ON public.member_notifications (member_id, created_at DESC)
  WHERE NOT in_app_push_sent AND NOT is_read AND sync_deleted_at IS NULL;
