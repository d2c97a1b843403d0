-- The games the caller takes part in as a guest: an active access whose code (redeemed or behind
-- an accepted invitation) is live, active and not expired, or an invitation still to answer.
CREATE OR REPLACE FUNCTION quorvel.my_guest_game_ids() RETURNS SETOF uuid
LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = public, pg_temp AS $$
BEGIN
  RETURN QUERY SELECT DISTINCT g.game_id FROM quorvel.guest_games_of(ARRAY(SELECT quorvel.my_member_ids())) AS g;
END
$$;

REVOKE ALL ON FUNCTION quorvel.my_guest_game_ids() FROM PUBLIC, anon, authenticated, service_role, authenticator;
GRANT EXECUTE ON FUNCTION quorvel.my_guest_game_ids() TO anon, authenticated, service_role;
