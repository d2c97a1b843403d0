-- The match minute in seconds of a moment, from the game's phase times: the first half counts
-- from kick-off, the second from 45:00. The devices recompute entries of source "automatic".
CREATE OR REPLACE FUNCTION quorvel.gameday_match_seconds(p_game public.games, p_at timestamptz) RETURNS integer
LANGUAGE sql IMMUTABLE AS $$
  SELECT CASE
    WHEN p_at IS NULL OR p_game.kickoff_at IS NULL OR p_at < p_game.kickoff_at THEN NULL
    WHEN p_game.second_half_start_at IS NOT NULL AND p_at >= p_game.second_half_start_at
      THEN 2700 + floor(extract(epoch FROM p_at - p_game.second_half_start_at))::integer
    WHEN p_game.first_half_end_at IS NOT NULL AND p_at >= p_game.first_half_end_at
      THEN floor(extract(epoch FROM p_game.first_half_end_at - p_game.kickoff_at))::integer
    ELSE floor(extract(epoch FROM p_at - p_game.kickoff_at))::integer
  END
$$;
