-- The push "beta_event" tells a club that a beta feature was unlocked or switched. It is sent by
-- a member who manages the club's beta features, or by an operator assigning a code (who is no
-- member of the club); the other kinds keep their own rules.
ALTER TABLE quorvel.push_notifications DROP CONSTRAINT push_notifications_kind_check;

ALTER TABLE quorvel.push_notifications ADD CONSTRAINT push_notifications_kind_check
  CHECK (kind IN ('gameday_goal', 'org_notification', 'gameday_checkin', 'gameday_finish', 'member_event',
                  'beta_event'));

ALTER TABLE quorvel.push_notifications ALTER COLUMN actor_member_id DROP NOT NULL;
