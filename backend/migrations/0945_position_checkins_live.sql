-- Check-ins reach the open check-in lists of the other members through the realtime feed, as
-- entries and chat messages do, rather than at the next pass of the club's copy.
ALTER PUBLICATION supabase_realtime ADD TABLE public.position_checkins;
