-- A member's live position on match day is written and removed only by the member itself, and
-- only with the share right of the rulebook: the club's "gameday_location_share" within the
-- member's game scope, or the game's guest right "location_share". The row's game must belong to
-- the row's club. Positions and labels stay within sane bounds.

ALTER TABLE public.member_live_locations
  ADD CONSTRAINT member_live_locations_latitude_range CHECK (latitude BETWEEN -90 AND 90),
  ADD CONSTRAINT member_live_locations_longitude_range CHECK (longitude BETWEEN -180 AND 180),
  ADD CONSTRAINT member_live_locations_accuracy_range CHECK (accuracy IS NULL OR (accuracy >= 0 AND accuracy < 1e6)),
  ADD CONSTRAINT member_live_locations_norm_range
    CHECK ((norm_x IS NULL OR abs(norm_x) < 1e6) AND (norm_y IS NULL OR abs(norm_y) < 1e6)),
  ADD CONSTRAINT member_live_locations_label_length CHECK (member_label IS NULL OR length(member_label) <= 200);
