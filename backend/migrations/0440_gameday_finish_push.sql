-- A concluded game day announces itself to the club: the push "gameday_finish" names one of the
-- club's games, and its actor is the signed-in member, whatever member the body names.
ALTER TABLE quorvel.push_notifications DROP CONSTRAINT push_notifications_kind_check;

ALTER TABLE quorvel.push_notifications ADD CONSTRAINT push_notifications_kind_check
  CHECK (kind IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'gameday_finish', 'member_event'));
