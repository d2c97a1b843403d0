-- Which keys each guest holds in its game: the one answer every guest rule below asks.
CREATE OR REPLACE VIEW quorvel.guest_game_keys WITH (security_barrier) AS
  SELECT a.member_id, a.game_id, e.key
  FROM quorvel.live_guest_accesses a
  CROSS JOIN LATERAL jsonb_each(a.permissions) e
  WHERE e.value = 'true'::jsonb AND e.key = ANY (quorvel.guest_granted_keys());

REVOKE ALL ON quorvel.guest_game_keys FROM PUBLIC, anon, authenticated, service_role, authenticator;

GRANT SELECT ON quorvel.guest_game_keys TO anon, authenticated, service_role;
