-- The in-app popup's delivery mark. A device marks a row shown with a conditional update (only
-- while the row is unread and not shown yet), so of two devices of one member only one marks it.
-- The mark only ever goes from not shown to shown, and its time is the server's: a client can
-- neither take a popup back to show it again elsewhere nor date the delivery.
CREATE OR REPLACE FUNCTION quorvel.member_notification_shown_once() RETURNS trigger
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

REVOKE ALL ON FUNCTION quorvel.member_notification_shown_once() FROM PUBLIC, anon, authenticated, service_role, authenticator;

DROP TRIGGER IF EXISTS member_notifications_shown_once ON public.member_notifications;
CREATE TRIGGER member_notifications_shown_once BEFORE UPDATE ON public.member_notifications
  FOR EACH ROW EXECUTE FUNCTION quorvel.member_notification_shown_once();
